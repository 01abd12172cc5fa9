# Turns Google Benchmark's JSON output (one field a line) into the table of
# figures, from the medians.

function us(name) { return time[name] * scale[unit[name]] }
function verdict(ok) { return ok ? "yes" : "NO" }

BEGIN {
    scale["ns"] = 0.001; scale["us"] = 1; scale["ms"] = 1000; scale["s"] = 1000000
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
}

END {
    send = us("BM_Command_SendCommand")
    floor = us("BM_Command_PosixFloor")
    held = rate["BM_HeldKey_Rate"]
    heldRfc2217 = rate["BM_HeldKey_RateRfc2217"]
    heldRawTcp = rate["BM_HeldKey_RateRawTcp"]
    cpuHeld = cpuPct["BM_HeldKey_Rate"]
    cpuPlain = cpuPct["BM_HeldKey_PlainLoop"]
    emulated = rate["BM_EmulatedLine_HeldKey"]
    plain = rate["BM_EmulatedLine_PlainLoop"]
    idle = "BM_HeldKey_ClickDelay"
    busy = "BM_HeldKey_ClickDelayBusy"
    busyOwn = "BM_HeldKey_ClickDelayBusySameSession"
    connecting = "BM_ConnectPending_InputDelay"
    start = us("BM_Startup_Panel") / 1000
    startRef = us("BM_Startup_MinimalWindow") / 1000
    mem = peak["BM_Startup_Panel"] / 1024
    memRef = peak["BM_Startup_MinimalWindow"] / 1024

    print "| figure | program | reference | ratio | goal | met |"
    print "|---|---|---|---|---|---|"
    # No goal: what a user sees of a command's cost is the held arrow's rate.
    printf "| one command on a pseudo-terminal | %.1f µs (SEND_COMMAND) | %.1f µs (POSIX open, configure, write, close) | %.2f × | | |\n",
        send, floor, send / floor
    printf "| held arrow on a pseudo-terminal | %.1f commands/s | 960 commands/s (the line's pace) | %.2f %% | ≥ 99.5 %% | %s |\n",
        held, 100 * held / 960, verdict(held / 960 >= 0.995)
    printf "| held arrow over RFC 2217 (ser2net on loopback, the same terminal behind it) | %.1f commands/s | %.1f commands/s (on the terminal itself) | %.2f %% | 98 to 102 %% | %s |\n",
        heldRfc2217, held, 100 * heldRfc2217 / held, verdict(heldRfc2217 / held >= 0.98 && heldRfc2217 / held <= 1.02)
    printf "| held arrow over raw TCP (ser2net on loopback) | %.1f commands/s | %.1f commands/s (on the terminal itself) | %.2f %% | 98 to 102 %% | %s |\n",
        heldRawTcp, held, 100 * heldRawTcp / held, verdict(heldRawTcp / held >= 0.98 && heldRawTcp / held <= 1.02)
    printf "| processor time of that hold | %.2f %% of a core | %.2f %% (plain loop on the same schedule) | %.2f × | ≤ 1.2 × | %s |\n",
        cpuHeld, cpuPlain, cpuHeld / cpuPlain, verdict(cpuHeld / cpuPlain <= 1.2)
    printf "| click on CHOP during the hold, release to byte 15 on the line | median %.0f µs, 99th percentile %.0f µs | | | p99 < 2 ms | %s |\n",
        p50[idle], p99[idle], verdict(p99[idle] < 2000)
    printf "| the same, both cores busy in another session | median %.0f µs, 99th percentile %.0f µs | | | p99 < 2 ms | %s |\n",
        p50[busy], p99[busy], verdict(p99[busy] < 2000)
    printf "| the same, both cores busy in the panel's own session | median %.0f µs, 99th percentile %.0f µs | | | p99 < 16 ms | %s |\n",
        p50[busyOwn], p99[busyOwn], verdict(p99[busyOwn] < 16000)
    printf "| the window's event loop while COM1's connect is pending (a server that never answers), a posted event's round trip | median %.0f µs, 99th percentile %.0f µs | | | p99 < 50 ms | %s |\n",
        p50[connecting], p99[connecting], verdict(p99[connecting] < 50000)
    printf "| held arrow on an emulated 9600-baud line | %.0f commands/s | %.0f commands/s (plain open, configure, write, tcdrain, close) | %.3f × | ≥ 1 × | %s |\n",
        emulated, plain, emulated / plain, verdict(emulated >= plain)
    printf "| start-up to the window shown | %.1f ms (panel) | %.1f ms (minimal window) | %.2f × | ≤ 1.15 × | %s |\n",
        start, startRef, start / startRef, verdict(start / startRef <= 1.15)
    printf "| peak memory (VmHWM) | %.1f MiB (panel) | %.1f MiB (minimal window) | %.2f × | ≤ 1.15 × | %s |\n",
        mem, memRef, mem / memRef, verdict(mem / memRef <= 1.15)
}
