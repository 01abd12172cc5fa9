/*
 * Turns a typed word into a push key, an arrow action or a command code, or into an error that may
 * suggest near names. parseKeyWord() splits the word at its colon, then tries it as a code, an
 * arrow, a push key and a shared caption, in that order. Names are matched in the form
 * comparable() gives, on both sides. The tables of known forms are built at the first look-up and
 * kept, so later words cost only a search.
 */
#include "send/key_words.h"

#include "send/shown_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zephra::send {
namespace {

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The form words are compared in: upper case, without the spaces, hyphens
// and apostrophes people write differently (EXT REF, EXT-REF and EXTREF;
// R'CALL and RCALL are one word).
std::string comparable(const std::string &word)
{
    std::string form;
    for (char c : upper(word)) {
        if (c != ' ' && c != '-' && c != '\'')
            form += c;
    }
    return form;
}

// "MAG (WAVEFORM)" -> "MAG-WAVEFORM", "GRAT up" -> "GRAT-UP".
std::string nameOf(std::string_view accessibleName)
{
    std::string name;
    for (char c : accessibleName) {
        if (c == ' ')
            name += '-';
        else if (c != '(' && c != ')')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// "PHASE_CCW_COM" -> "PHASE-CCW".
std::string shortControlName(std::string_view control)
{
    // Without "_COM" rfind() gives npos and the whole name is kept.
    std::string name(control.substr(0, control.rfind("_COM")));
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// The control name comes first. The short name is added only where it differs from the key's name
// once both are in comparable form, and a name with an apostrophe also gets its spelling without
// one.
std::vector<std::string> aliasesOf(const std::string &name, std::string_view control)
{
    std::vector<std::string> aliases {std::string(control)};
    const std::string shortName = shortControlName(control);
    if (comparable(shortName) != comparable(name))
        aliases.push_back(shortName);
    if (name.find('\'') != std::string::npos)
        aliases.push_back(comparable(name)); // RCALL
    return aliases;
}

// Counts the insertions, deletions and replacements that turn one word into the other, keeping a
// single row of the table. Two swapped letters cost 2, as from MGA to MAG.
size_t editDistance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the value above and to the left, which row[j - 1] no longer has once it is
        // overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

WordError error(const std::string &word, const std::string &what,
                const std::vector<std::string> &close = {})
{
    std::string message = shownText(word) + ": " + what;
    // Three names read "; did you mean A, B or C?", and two are joined by "or" alone.
    for (size_t i = 0; i < close.size(); ++i)
        message += (i == 0 ? "; did you mean " : i + 1 == close.size() ? " or " : ", ") + close[i];
    if (!close.empty())
        message += '?';
    return {message};
}

std::vector<std::string> everyName()
{
    std::vector<std::string> names;
    for (const KeyName &key : keyNames()) {
        names.push_back(key.name);
        names.insert(names.end(), key.aliases.begin(), key.aliases.end());
    }
    return names;
}

// Every form a key of `keys` is known by, with the key: worked out once,
// as a call may hold many thousands of words.
template<class Key>
std::vector<std::pair<std::string, const Key *>> formsOf(std::span<const Key> keys)
{
    std::vector<std::pair<std::string, const Key *>> forms;
    for (const Key &key : keys) {
        const std::string name = nameOf(key.accessibleName);
        for (const std::string &candidate : aliasesOf(name, key.control))
            forms.emplace_back(comparable(candidate), &key);
        forms.emplace_back(comparable(name), &key);
    }
    return forms;
}

// The first match in table order wins; null means no key has this form.
template<class Key>
const Key *findKey(const std::vector<std::pair<std::string, const Key *>> &forms,
                   const std::string &form)
{
    for (const auto &[known, key] : forms) {
        if (known == form)
            return key;
    }
    return nullptr;
}

const ArrowKey *findArrow(const std::string &form)
{
    // Keeps pointers into the key table, so the table must outlive every call.
    static const auto forms = formsOf(arrowKeys());
    return findKey(forms, form);
}

const PushKey *findPush(const std::string &form)
{
    static const auto forms = formsOf(pushKeys());
    return findKey(forms, form);
}

// Keys printed with the same caption (the two MAG keys).
std::vector<std::string> keysCaptioned(const std::string &form)
{
    std::vector<std::string> names;
    for (const PushKey &key : pushKeys()) {
        if (comparable(std::string(key.caption)) == form)
            names.push_back(nameOf(key.accessibleName));
    }
    return names;
}

// Takes a whole number and a unit in either case: "2s" gives 2000 ms. A bare "500", an unknown
// unit or a number too large for int gives nothing, and so does "1.5s", whose unit would be ".5s".
std::optional<std::chrono::milliseconds> parseDuration(const std::string &text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [unit, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc() || unit == text.data())
        return std::nullopt;
    const std::string suffix = upper(std::string(unit, end));
    if (suffix == "MS")
        return std::chrono::milliseconds(value);
    // Widened before multiplying, as 3000000 s is already too many milliseconds for a 32-bit int.
    if (suffix == "S")
        return std::chrono::milliseconds(static_cast<int64_t>(value) * 1000);
    return std::nullopt;
}

std::variant<KeyWord, WordError> parseArrowSuffix(const std::string &word, const ArrowKey &key,
                                                  const std::string &suffix)
{
    // parseKeyWord() has refused a bare colon by now, so an empty suffix means a plain arrow word.
    if (suffix.empty())
        return ArrowWord {&key};
    if (upper(suffix) == "DOUBLE")
        return ArrowWord {&key, ArrowAction::DoubleClick};
    const auto hold = parseDuration(suffix);
    if (!hold)
        return error(word,
                     "\":" + shownText(suffix)
                         + "\" is neither a length such as 500ms or 2s nor double");
    // parseDuration() lets a minus sign through, so "-5ms" is turned away here along with 0.
    if (*hold <= std::chrono::milliseconds(0) || *hold > LONGEST_HOLD)
        return error(
            word, "a hold lasts from 1ms to " + std::to_string(LONGEST_HOLD.count() / 1000) + "s");
    return ArrowWord {&key, ArrowAction::Hold, *hold};
}

// A code no key sends gets no suggestion: the codes near it in value belong
// to other functions, not to a slip of the finger.
std::variant<KeyWord, WordError> parseCode(const std::string &word)
{
    const std::vector<uint8_t> codes = sendableCodes();
    // from_chars() leaves -1 in place when the number does not fit, and no code equals it. The
    // comparison is made in int, before the cast, so 300 is not mistaken for 44.
    int value = -1;
    std::from_chars(word.data(), word.data() + word.size(), value);
    if (std::find(codes.begin(), codes.end(), value) != codes.end())
        return CodeWord {static_cast<uint8_t>(value)};
    return error(word, "no key sends this code");
}

// "-3", "2.5", "+10": meant as a number, so no key name is near it.
bool looksLikeNumber(const std::string &word)
{
    return word.find_first_of("0123456789") != std::string::npos
        && word.find_first_not_of("+-.,0123456789") == std::string::npos;
}

} // namespace

std::vector<KeyName> keyNames()
{
    std::vector<KeyName> names;
    for (const PushKey &key : pushKeys()) {
        const std::string name = nameOf(key.accessibleName);
        names.push_back({name, aliasesOf(name, key.control), false});
    }
    for (const ArrowKey &key : arrowKeys()) {
        const std::string name = nameOf(key.accessibleName);
        names.push_back({name, aliasesOf(name, key.control), true});
    }
    return names;
}

std::vector<std::string> closeMatches(const std::string &word,
                                      const std::vector<std::string> &candidates, size_t count)
{
    const std::string form = comparable(word);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const std::string &candidate : candidates) {
        const std::string other = comparable(candidate);
        // "SHIFT" is meant for SHIFT-UP or SHIFT-DOWN, though far from both.
        const bool beginning = form.size() >= 3 && other.starts_with(form);
        const size_t distance = beginning ? 1 : editDistance(form, other);
        // One slip is allowed per three letters typed, and one at least: up to 2 for 7 letters, 1
        // for 3 letters.
        if (distance <= std::max<size_t>(1, form.size() / 3))
            scored.emplace_back(distance, candidate);
    }
    // Stable, so names at equal distance keep the candidates' order when the list is cut to
    // `count`.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> close;
    for (const auto &[distance, candidate] : scored) {
        if (close.size() < count)
            close.push_back(candidate);
    }
    return close;
}

// For "GRAT-UP:2s" the key is "GRAT-UP", its form GRATUP and the suffix "2s". With `suggest` false
// an unknown word is refused without working out its edit distance to every name.
std::variant<KeyWord, WordError> parseKeyWord(const std::string &word, bool suggest)
{
    const size_t colon = word.find(':');
    const std::string key = word.substr(0, colon);
    const std::string form = comparable(key);
    const std::string suffix = colon == std::string::npos ? std::string() : word.substr(colon + 1);
    if (colon != std::string::npos && suffix.empty())
        return error(word, "nothing after the colon");
    // Digits alone are a code, settled before any name is tried. The empty key is ruled out first
    // because all_of() is true for an empty range.
    if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit)) {
        if (colon != std::string::npos)
            return error(word, "a command code takes no suffix");
        return parseCode(key);
    }
    if (const ArrowKey *arrow = findArrow(form))
        return parseArrowSuffix(word, *arrow, suffix);
    if (const PushKey *push = findPush(form)) {
        if (colon != std::string::npos)
            return error(word, "only the arrows take :500ms, :2s or :double");
        return PushWord {push};
    }
    // Reached only when no name matched; a caption found on one key or none leads on to the errors
    // below.
    const std::vector<std::string> captioned = keysCaptioned(form);
    if (captioned.size() > 1)
        return error(word, "more than one key has this caption", captioned);
    if (looksLikeNumber(key))
        return error(word, "no such key or code");
    if (!suggest)
        return error(word, "no such key");
    return error(word, "no such key", closeMatches(key, everyName()));
}

} // namespace zephra::send
