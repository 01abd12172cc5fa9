#!/usr/bin/env bash
# The bash completion of zephra and zephra-send, driven by bash itself: the
# completion file as installed (loaded on demand by bash-completion where it
# is installed, else sourced), `complete -p`, and COMPREPLY for partial
# words, with bash's own word breaks (':' among them).
# usage: check_completion.sh COMPLETION_FILE DIR_OF_zephra-send
set -euo pipefail
completion=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
programs=$(realpath "$2")
export PATH="$programs:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# Completion runs here: a command a name smuggled in would leave its file.
mkdir "$work/cwd"
cd "$work/cwd"

# Runs bash as a user's interactive shell would have the completion, and
# prints COMPREPLY for the command line (the cursor at its end), one a line.
complete_line() {
    local line=$1
    XDG_CONFIG_HOME="$work/config" bash --norc --noprofile -c '
        source "$1"
        line=$2
        read -r -a COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        rule=$(complete -p "${COMP_WORDS[0]}")
        function=${rule#*-F }
        function=${function%% *}
        "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort
    ' bash "$completion" "$line"
}

# expect LINE WORD...: the completions of LINE are exactly the WORDs.
expect() {
    local line=$1
    shift
    local got wanted
    got=$(complete_line "$line")
    wanted=$(printf '%s\n' "$@" | sort)
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$line' offered:"
        echo "$got" | sed 's/^/    /'
        echo "  wanted:"
        echo "$wanted" | sed 's/^/    /'
        failed=1
    else
        echo "ok: '$line' -> $(echo $got)"
    fi
}

for command in zephra zephra-send; do
    rule=$(bash --norc --noprofile -c 'source "$1"; complete -p "$2"' bash "$completion" "$command")
    [[ $rule == "complete -F _zephra"* ]] || { echo "FAIL: complete -p $command: $rule"; failed=1; }
done

mkdir -p "$work/config/zephra/BENCH-1" "$work/config/zephra/BENCH-2" "$work/config/zephra/lab"

# Options.
expect "zephra-send --li" --list-ports
expect "zephra-send --list-ports --j" --json
expect "zephra-send --p" --port
expect "zephra --ins" --instrument
expect "zephra -sty" -style -stylesheet
# Ports: bash breaks "COM1:" at its colon; the completion still offers the
# whole name, less the part bash keeps.
expect "zephra-send -p C" COM1: COM2: COM3: COM4:
expect "zephra-send --port COM3" COM3:
# Instruments: the folders of the configuration folder.
expect "zephra-send --instrument BEN" BENCH-1 BENCH-2
expect "zephra --instrument l" lab
# Key words, any case, from the program's own key table.
expect "zephra-send CH" CHOP
expect "zephra-send --port COM1: sto" STORE
expect "zephra-send EXT" EXT-REF
# R'CALL is offered as RCALL, which needs no quoting.
expect "zephra-send rc" RCALL
# An arrow whole goes on with its suffixes; after the colon bash keeps
# "SHIFT-UP:", so the offers are what follows it.
expect "zephra-send SHIFT-U" SHIFT-UP
expect "zephra-send shift-up" SHIFT-UP SHIFT-UP:
expect "zephra-send SHIFT-UP:" double 250ms 500ms 1s 2s
expect "zephra-send SHIFT-UP:d" double
expect "zephra-send GRAT-DOWN:7" 7ms 7s
expect "zephra-send CHOP:" ""
expect "zephra-send -" -p --port -d --device --instrument -q --quiet --list-ports --json \
    --check -h --help --version -

# Hostile folder names: a completion that expanded them would run the
# command substitutions (leaving X, Y or Z in the working folder), glob '*'
# into the folder's files and turn {x,y} into two words. The programs refuse
# such names, so they are not offered at all; a name with a space is offered
# quoted as bash reads it back.
for name in 'a$(touch X)' 'b`touch Y`' '$(touch Z)' '*' '{x,y}' '${HOME}' 'c;touch Z' \
    'with space'; do
    mkdir -p "$work/config/zephra/$name"
done
touch "$work/cwd/GRAT-UPd" "$work/cwd/lab-file" # what a glob would find here
expect "zephra-send --instrument " BENCH-1 BENCH-2 lab 'with\ space'
expect "zephra --instrument " BENCH-1 BENCH-2 lab 'with\ space'
expect "zephra-send --instrument w" 'with\ space'
expect "zephra-send --instrument with\\ s" 'with\ space'
expect "zephra-send --instrument 'with s" 'with\ space'
expect "zephra-send --instrument a" ""
expect "zephra-send --instrument \$" ""
expect "zephra --instrument *" ""
# Key words are words, never patterns that match the folder's files.
expect "zephra-send GRAT-U" GRAT-UP
# Offered text reads back as the folder's name.
back=$(bash --norc --noprofile -c 'printf "%s" '"$(complete_line "zephra --instrument w")")
[[ $back == "with space" ]] || { echo "FAIL: 'with\ space' reads back as '$back'"; failed=1; }
for made in X Y Z; do
    if [[ -e $work/cwd/$made || -e $work/$made ]]; then
        echo "FAIL: completion ran a command from a folder's name: $made was created"
        failed=1
    fi
done

# Paths with spaces stay whole; bash quotes them (compopt -o filenames).
mkdir "$work/dev"
touch "$work/dev/tty a b" "$work/dev/tty a c" "$work/dev/tty{1,2}"
expect "zephra-send -d $work/dev/tty\\ a" "$work/dev/tty a b" "$work/dev/tty a c"
expect "zephra-send --device '$work/dev/tty a b" "$work/dev/tty a b"
expect "zephra-send -d $work/dev/tty{" "$work/dev/tty{1,2}"

# The same typed into an interactive bash, TAB and all: the completed
# line passes each name whole, as bash reads back what completion put on
# the line (quoted by printf %q or by compopt -o filenames).
touch "$work/dev/only one"
typed=$work/typed
XDG_CONFIG_HOME="$work/config" python3 "$here/type_in_bash.py" \
    "$completion" "$typed" "zephra --instrument wi" "zephra-send --instrument with\\ " \
    "zephra-send -d $work/dev/only" "zephra -stylesheet '$work/dev/only" \
    "zephra --instrument a" "zephra-send --instrument b" || failed=1
wanted=$(printf '%s\n' --instrument "with space" --instrument "with space" -d "$work/dev/only one" \
    -stylesheet "$work/dev/only one" --instrument a --instrument b)
if [[ $(cat "$typed" 2>/dev/null) != "$wanted" ]]; then
    echo "FAIL: completed in bash, the lines passed:"
    sed 's/^/    /' "$typed" 2>/dev/null
    echo "  wanted:"
    echo "$wanted" | sed 's/^/    /'
    failed=1
else
    echo "ok: completed in an interactive bash, each name passed whole"
fi
for made in X Y Z; do
    if [[ -e $work/cwd/$made || -e $work/$made ]]; then
        echo "FAIL: completion in bash ran a command from a folder's name: $made was created"
        failed=1
    fi
done

exit $failed
