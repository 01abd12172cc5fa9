# Turns Google Benchmark's JSON output (one field a line) into the table of
# figures, from the medians.

function us(name) { return time[name] * scale[unit[name]] }
function verdict(ok) { return ok ? "yes" : "NO" }

BEGIN {
    scale["ns"] = 0.001; scale["us"] = 1; scale["ms"] = 1000; scale["s"] = 1000000
    LINE_US = 1000000 / 960 # one byte at 9600 baud, 10 bits a byte
}

# Every field of a run: "key": value,
/^ *"[a-z_0-9]+": / {
    key = $1
    gsub(/[" :]/, "", key)
    value = $0
    sub(/^[^:]*: */, "", value)
    sub(/,$/, "", value)
    gsub(/"/, "", value)
    if (key != "name" && key != "time_unit")
        value += 0
    if (key == "name") {
        name = ""
        if (value ~ /_median$/) {
            name = value
            sub(/\/.*/, "", name)
            sub(/_median$/, "", name)
        }
        next
    }
    if (name == "")
        next
    if (key == "real_time") time[name] = value
    if (key == "time_unit") unit[name] = value
    if (key == "items_per_second") rate[name] = value
    if (key == "p50_us") p50[name] = value
    if (key == "p99_us") p99[name] = value
    if (key == "peak_kib") peak[name] = value
    if (key == "cpu_pct") cpuPct[name] = value
    if (key == "cpu_us") cpuUs[name] = value
}

END {
    send = us("BM_Command_SendCommand")
    floor = us("BM_Command_PosixFloor")
    held = rate["BM_HeldKey_Rate"]
    shareHeld = held / 960
    shareSend = 1000000 / (send + LINE_US) / 960
    shareFloor = 1000000 / (floor + LINE_US) / 960
    cpuHeld = cpuPct["BM_HeldKey_Rate"]
    emulated = rate["BM_EmulatedLine_HeldKey"]
    plain = rate["BM_EmulatedLine_PlainLoop"]
    cpuEmulated = cpuUs["BM_EmulatedLine_HeldKey"]
    cpuPlain = cpuUs["BM_EmulatedLine_PlainLoop"]
    idle = "BM_HeldKey_ClickDelay"
    busy = "BM_HeldKey_ClickDelayBusy"
    busyIdle = "BM_NoKeyHeld_ClickDelayBusy"
    busyOwn = "BM_HeldKey_ClickDelayBusySameSession"
    start = us("BM_Startup_Panel") / 1000
    startRef = us("BM_Startup_MinimalWindow") / 1000
    mem = peak["BM_Startup_Panel"] / 1024
    memRef = peak["BM_Startup_MinimalWindow"] / 1024

    print "| figure | program | reference | ratio / share | goal | met |"
    print "|---|---|---|---|---|---|"
    # No goal for the ratio itself: what a user sees is the rate on the line (2).
    printf "| 1. one command on a pseudo-terminal | %.1f µs (SEND_COMMAND) | %.1f µs (POSIX open, configure, write, close) | %.2f × | | |\n",
        send, floor, send / floor
    printf "| 2. held arrow on a pseudo-terminal | %.0f commands/s | 960 commands/s (the line's limit) | %.1f %% | 99-100 %% | %s |\n",
        held, 100 * shareHeld, verdict(shareHeld >= 0.99 && shareHeld <= 1.0005)
    printf "| 2. held arrow projected on a 9600-baud line, from the command's cost | %.0f commands/s | 960 commands/s; %.0f commands/s (%.1f %%) from the POSIX command's cost | %.1f %% | ≥ 99 %% | %s |\n",
        shareSend * 960, shareFloor * 960, 100 * shareFloor, 100 * shareSend, verdict(shareSend >= 0.99)
    printf "| 2. processor time of a held arrow on a pseudo-terminal | %.1f %% of a core | | | < 5 %% | %s |\n",
        cpuHeld, verdict(cpuHeld < 5)
    printf "| 3. click on CHOP while an arrow is held, until byte 15 is on the line | median %.0f µs, 99th percentile %.0f µs | | | p99 < 2000 µs | %s |\n",
        p50[idle], p99[idle], verdict(p99[idle] < 2000)
    printf "| 3. the same with both cores busy (programs of another session) | median %.0f µs, 99th percentile %.0f µs | median %.0f µs, 99th percentile %.0f µs (no key held) | | p99 < 2000 µs | %s |\n",
        p50[busy], p99[busy], p50[busyIdle], p99[busyIdle], verdict(p99[busy] < 2000)
    printf "| 3. the same with both cores busy (processes of the panel's own session) | median %.0f µs, 99th percentile %.0f µs | | | p99 < 2000 µs | %s |\n",
        p50[busyOwn], p99[busyOwn], verdict(p99[busyOwn] < 2000)
    printf "| 5. held arrow on an emulated 9600-baud line | %.0f commands/s | %.0f commands/s (plain open, configure, write, tcdrain, close) | %.1f %% of 960 | ≥ 97 %% | %s |\n",
        emulated, plain, 100 * emulated / 960, verdict(emulated / 960 >= 0.97)
    printf "| 5. processor time per command on the emulated line | %.0f µs (held arrow) | %.0f µs (plain loop) | %.2f × | ≤ 1.5 × | %s |\n",
        cpuEmulated, cpuPlain, cpuEmulated / cpuPlain, verdict(cpuEmulated / cpuPlain <= 1.5)
    printf "| 4. start-up to the window shown | %.1f ms (panel) | %.1f ms (minimal window) | %.2f × | ≤ 1.15 × | %s |\n",
        start, startRef, start / startRef, verdict(start / startRef <= 1.15)
    printf "| 4. peak memory (VmHWM) | %.1f MiB (panel) | %.1f MiB (minimal window) | %.2f × | ≤ 1.15 × | %s |\n",
        mem, memRef, mem / memRef, verdict(mem / memRef <= 1.15)
}
