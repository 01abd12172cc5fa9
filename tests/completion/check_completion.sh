#!/usr/bin/env bash
# The bash completion of zephra and zephra-send, driven by bash itself: the
# completion file as installed (loaded on demand by bash-completion where it
# is installed, else sourced), `complete -p`, and COMPREPLY for partial
# words, with bash's own word breaks (':' among them).
# usage: check_completion.sh COMPLETION_FILE DIR_OF_zephra-send
set -euo pipefail
completion=$1
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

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

exit $failed
