# Reads a zrx-sim trace of a cockpit benchmark run and prints one sample per line:
#   switch_to_call US     a key pressed on a board -> the TransmitClientEvent call it caused
#   data_to_first US      a data message sent to the program -> the first row report after it
#   data_to_last US       ... -> the last row report that changed a row (the digits complete)
#   rows SENT NEEDED      row reports written for one data message, and the rows whose bytes
#                         really changed between the state before it and after it
#   idle KIND COUNT       what happened between "echo idle" and the next echo (its seconds,
#                         the program's row reports, calls and messages)
# The run's phases are marked by the script's "echo switch", "echo data", "echo idle" and
# "echo end".
# Only the program named by -v program=NAME counts (default ZRX-RADIO).

BEGIN {
    if (program == "") {
        program = "ZRX-RADIO"
    }
    phase = ""
    pressed = 0
    called = 0
    open = 0
}

function us(from, to) {
    return sprintf("%.1f", (to - from) / 1000.0)
}

# The state of every LED row of every board, as "SERIAL ROW" -> "B0 B1 B2 B3".
function snapshot(copy,    key) {
    split("", copy)
    for (key in rows) {
        copy[key] = rows[key]
    }
}

function close_interval(    key, needed, seen) {
    if (!open) {
        return
    }
    open = 0
    needed = 0
    split("", seen)
    for (key in rows) {
        seen[key] = 1
        if (!(key in before) || before[key] != rows[key]) {
            needed++
        }
    }
    for (key in before) {
        if (!(key in seen) && before[key] != "00 00 00 00") {
            needed++
        }
    }
    if (needed == 0) {
        return  # the digits did not change: nothing to time
    }
    print "rows", sent, needed
    if (firstReport > 0) {
        print "data_to_first", us(delivered, firstReport)
        print "data_to_last", us(delivered, lastChange)
    }
}

$2 == "command" && $4 == "echo" {
    close_interval()
    if (phase == "idle") {
        idleEnd = $1
    }
    phase = $5
    if (phase == "idle") {
        idleStart = $1
    }
    next
}

$2 == "switch" && $5 == "down" {
    if (phase == "switch") {
        pressAt[++pressed] = $1
    }
    next
}

$2 == "sim" && $3 ~ /^#[0-9]+$/ && $4 == program ":" && index($5, "SimConnect_TransmitClientEvent(") == 1 {
    if (phase == "switch" && called < pressed) {
        ++called
        print "switch_to_call", us(pressAt[called], $1)
    }
    if (phase == "idle") {
        idleCalls++
    }
    next
}

$2 == "sim" && $3 ~ /^#[0-9]+$/ && $4 == program && $5 == "<-" {
    if (phase == "idle") {
        idleMessages++
    }
    if ($6 == "DATA" && phase == "data") {
        close_interval()
        open = 1
        delivered = $1
        sent = 0
        firstReport = 0
        lastChange = 0
        snapshot(before)
    }
    next
}

$2 == "report" && $4 == "1" {
    key = $3
    if (phase == "idle") {
        idleReports++
    }
    if ($5 == "14") {
        # The LED matrix switched on or off: every row dark.
        for (r = 0; r < 8; r++) {
            if ((key " " r) in rows) {
                rows[key " " r] = "00 00 00 00"
            }
        }
        next
    }
    if ($5 != "15") {
        next
    }
    row = key " " ($6 + 0)
    bytes = $7 " " $8 " " $9 " " $10
    changed = !(row in rows) ? bytes != "00 00 00 00" : rows[row] != bytes
    rows[row] = bytes
    if (open) {
        sent++
        if (firstReport == 0) {
            firstReport = $1
        }
        if (changed) {
            lastChange = $1
        }
    }
    next
}

END {
    close_interval()
    if (idleStart > 0 && idleEnd > idleStart) {
        print "idle seconds", sprintf("%.3f", (idleEnd - idleStart) / 1e9)
    }
    print "idle reports", idleReports + 0
    print "idle calls", idleCalls + 0
    print "idle messages", idleMessages + 0
}
