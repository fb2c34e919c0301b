# Figures of the programming stage from a simulator's log (run with
# --log-times): the stage runs from the last read-version request before the
# first erase to the finish request, each request answered once. Prints:
# exchanges, wire bytes, stage s, line s, typical ratio, raw ratio, median,
# 90th percentile and worst turnaround in ms, how late the simulator's
# replies left in all (s), and the exchanges that were retried.
# Usage: awk -v baud=9600 -f bench/stage-figures.awk LOG
function hex(text,   digits, value, i) {
  digits = "0123456789ABCDEF"
  value = 0
  for (i = 1; i <= length(text); i++) value = value * 16 + index(digits, substr(text, i, 1)) - 1
  return value
}
# Bytes on the wire of a frame carrying fields 3..NF: start pair, escaped
# data and checksum, end byte.
function wire_bytes(   i, b, sum, bytes) {
  bytes = 3
  sum = 0
  for (i = 3; i <= NF; i++) {
    b = hex($i)
    sum += b
    bytes += (b == 4 || b == 5 || b == 15) ? 2 : 1
  }
  b = (256 - sum % 256) % 256
  return bytes + ((b == 4 || b == 5 || b == 15) ? 2 : 1)
}
$1 == "REQ" {
  request[$2] = wire_bytes()
  if ($3 == "00" && !erasing) first = $2
  if ($3 == "03") erasing = 1
  if ($3 == "06") last = $2
}
$1 == "REPLY" { reply[$2] = wire_bytes() }
$1 == "ARRIVED" { arrived[$2] = $3 }
$1 == "SENT" { sent[$2] = $3 }
$1 == "NOREPLY" || $1 == "BADFRAME" { faults++ }
END {
  if (!first || !last || !(last in sent)) { print "no complete update in the log"; exit 1 }
  byte_ns = 1e10 / baud
  for (n = first; n <= last; n++) {
    bytes += request[n] + reply[n]
    # The request began on the wire its own length before it was whole.
    began = arrived[n] - request[n] * byte_ns
    if (n > first) turnaround[++gaps] = began - sent[n - 1]
    else start = began
    # The last byte of a reply is due its length after the request.
    late += sent[n] - (arrived[n] + reply[n] * byte_ns)
  }
  line = bytes * byte_ns
  wall = sent[last] - start
  # Insertion sort: about a thousand gaps.
  for (i = 2; i <= gaps; i++) {
    v = turnaround[i]
    for (j = i - 1; j >= 1 && turnaround[j] > v; j--) turnaround[j + 1] = turnaround[j]
    turnaround[j + 1] = v
  }
  median = turnaround[int((gaps + 1) / 2)]
  p90 = turnaround[int(gaps * 0.9 + 0.5)]
  printf "%d %d %.3f %.3f %.4f %.4f %.2f %.2f %.2f %.2f %d\n", last - first + 1, bytes, wall / 1e9, line / 1e9,
    (line + gaps * median) / line, wall / line, median / 1e6, p90 / 1e6, turnaround[gaps] / 1e6, late / 1e9, faults
}
