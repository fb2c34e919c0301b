#pragma once
// A simulated bootloader on a pseudo-terminal, for tests and benchmarks.
//
// SimulatedDevice starts the program bootloader-sim, which creates a
// pseudo-terminal, links <ComDir()>/<PortName()> to its slave side and plays
// the device's bootloader there until it is stopped. The tool under test
// opens that port (with VELKO_COM_DIR set to ComDir()).
//
// Options of bootloader-sim (SEL selects a request: "K" is the K-th framed
// request overall, counted from 1 across retries; "C:N" is the N-th request
// whose command byte is C, e.g. "3:5" the fifth erase request, where a
// request with the same bytes as the one before it counts as a retry of it,
// however late, and not as a request of its own, and the option takes effect
// where it first arrives; so an update's version requests, over all its
// handshake rounds, count as one, and "0:2" selects none of them; options
// that take a SEL may repeat):
//   --dir DIR            directory of the port's symlink (required; the harness sets it)
//   --name NAME          name of the symlink (default COM1)
//   --log FILE           event log, see below (the harness sets it)
//   --memory-out FILE    Intel HEX dump of the memory on exit (the harness sets it)
//   --time-limit S       ends by itself after S seconds (default 600)
//   --stop-file FILE     ends as on SIGTERM once FILE exists (looked for every 20 ms)
//   --owner PID          only PID's SIGTERM or SIGINT end it (and a terminal's
//                        interrupt); another process's is logged and ignored
//                        (the harness sets it)
//   --baud B             line speed emulation, 10 bits per byte, both directions
//   --byte-gap MS        every reply goes out byte by byte, MS apart, however
//                        fast the request came: a device on its own USB port
//                        that hands on a byte per USB frame
//   --log-times          adds the ARRIVED and SENT events to the log
//   --silent             never answers
//   --silent-from SEL    no reply to that request nor to any later one
//   --answer-from K      no reply to requests numbered below K
//   --drop-reply SEL     no reply to that request
//   --corrupt-reply SEL  that reply goes out with a wrong checksum
//   --late-reply SEL[@MS] that reply goes out MS later (default --late-ms, 400);
//                        replies leave in order, so later ones queue behind it
//   --duplicate-reply SEL that reply goes out twice, back to back
//   --deaf-at SEL[@MS]   the device resets at that request: neither carried out
//                        nor answered, the replies not yet sent are dropped, and
//                        it hears nothing for MS (default 1000)
//   --slow-reply SEL[@MS] that reply goes out byte by byte, MS apart (default 40)
//   --version-length N   version replies carry N data bytes instead of 4
//   --reply-length N     every reply carries exactly N data bytes (zero padded)
//   --noise N            N noise bytes before every reply (never two 0x0F in a
//                        row, never ending in 0x0F)
//   --noise-from SEL     the noise begins with the reply to that request
//                        (N bytes as given by --noise, else 16)
//   --babble-from SEL    from that request on, no replies but an endless text
//                        stream that never forms a frame
//   --hangup-after SEL   after that request, closes the line and exits
//   --fail-erase SEL     no reply to that erase request, nor to any later erase
//                        request with the same bytes (so the tool's retries of it
//                        fail too); a SEL that names a non-erase request does nothing
//   --fail-request SEL   the same for a request of any command: neither carried out
//                        nor answered, that time or any later time it comes
//   --lose-request SEL   that request is lost on its way: neither carried out nor
//                        answered; a retry of it is both
//
// The device: read version (00 ..) answers 00 02 01 0A; write program memory
// (02 nblocks a0 a1 a2 data, 8-byte blocks), erase (03 count a0 a1 a2, clears the
// 64-byte rows covering [addr, addr+count) of program memory), write data EEPROM
// (05 nblocks a0 a1 a2 data, single bytes at the 12-bit address), finish
// (06 ...) and block write (07 ..., acknowledged, writes nothing) answer
// "cmd 00"; a malformed or unknown request answers "cmd FF". Program memory
// (0x0000-0x1FFF) starts as deterministic pseudo-random "old firmware" and
// takes writes as flash does (new = old & data); data EEPROM (0xF00000-0xF000FF,
// 256 bytes), ID (0x200000-0x200007) and configuration (0x300000-0x30000D)
// start as 0xFF and store what is written. Command 2 writes wherever its
// 24-bit address points; writes outside these regions are logged and ignored.
//
// Log format: one event per line, fields separated by single spaces, numbers in
// decimal, bytes as two upper-case hex digits, addresses as six hex digits. The
// log is written as events happen, so it is complete even after SIGKILL.
//   WAKE                          the wake-up text "#RADOV_UVODU\r\n" arrived
//   REQ <n> <bytes...>            well-formed request n (counted from 1), its
//                                 decoded bytes, command first, checksum left out
//   BADFRAME <k> CHECKSUM <bytes...>  frame k whose stored bytes (checksum
//                                 included) do not sum to 0; no reply
//   BADFRAME <k> EMPTY            a frame without a command byte; no reply
//   BADFRAME <k> OVERFLOW         a body longer than 1024 bytes; dropped
//   REPLY <n> <bytes...>          reply to request n queued, its data bytes
//   CORRUPT <n>                   that reply carries a wrong checksum
//   LATE <n> <ms>                 that reply is held back ms milliseconds
//   DUPLICATE <n>                 that reply goes out a second time
//   SLOW <n> <ms>                 that reply's bytes go out ms apart
//   DEAF <n> <ms>                 reset at request n, deaf for ms
//   NOISE <n> <count>             that reply follows count noise bytes
//   NOREPLY <n> <reason>          silent | answer-from | drop | lost | fail-erase |
//                                 fail-request | reset | babble | overflow (output queue full)
//   IGNORED <n> <address> <count> count bytes of request n were not stored:
//                                 outside memory, or a block write (command 7)
//   BABBLE <n>                    the endless text stream began at request n
//   HANGUP <n>                    the line was closed after request n
//   STRAY <signal> <pid>          a SIGTERM or SIGINT from a process other than
//                                 the owner, ignored
//   END <reason>                  time-limit | signal | stop-file | hangup
// With --log-times, times in nanoseconds of CLOCK_MONOTONIC:
//   WOKEN <ns>                    the wake-up text just logged was whole
//   ARRIVED <n> <ns>              request n was whole at the device: at line
//                                 speed, once its last byte's 10 bit times passed
//   SENT <n> <ns>                 the last byte of reply n was written to the line

#include <sys/types.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimRequest {
    int number;                  // n of the REQ line
    uint8_t command;             // first request byte
    std::vector<uint8_t> bytes;  // decoded request bytes, command included
};

// Failures (program missing, port not appearing within 5 s, unreadable outputs)
// throw std::runtime_error with a message that says what went wrong.
class SimulatedDevice {
public:
    // Starts bootloader-sim in a fresh temporary directory (mkdtemp under
    // $TMPDIR or /tmp) as port `name`, with the given extra options; returns
    // once <dir>/<name> exists. The device is killed when the thread that
    // created it ends, so create it on a thread that outlives it.
    //
    // In a Windows test under Wine, the program is the Linux build's, started
    // through Wine; its port's link goes into $VELKO_WINE_COM_DIR, where Wine's
    // registry maps COM1 to COM11, and it ends by itself after 300 s unless
    // stopped. Stop() and Kill() both stop it there, through --stop-file.
    explicit SimulatedDevice(std::vector<std::string> options = {}, std::string name = "COM1");
    ~SimulatedDevice();  // Stop() if needed, then removes the directory

    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const std::string& ComDir() const;  // the value for VELKO_COM_DIR
    const std::string& PortName() const;
    std::string PortPath() const;  // ComDir()/PortName()

    void Stop();  // SIGTERM, wait for exit; idempotent; outputs are ready afterwards
    void Kill();  // SIGKILL (for tests of a device that vanishes); idempotent
    bool Running() const;
    pid_t Pid() const;  // the device's process (Linux)

    // The log so far (while running too, since the log is written per event).
    std::vector<SimRequest> Requests() const;
    bool HasReceived(uint8_t command) const;  // a request of that command, so far
    int WakeStrings() const;
    std::vector<std::string> LogLines() const;

    // After Stop(): the device's memory from the memory-out file, address ->
    // byte, for every address the device holds (program memory, EEPROM, ID,
    // configuration).
    std::map<uint32_t, uint8_t> Memory() const;

private:
    void Start(const std::vector<std::string>& arguments);
    void End(bool abruptly);

    std::string dir_;    // where the port's link is
    std::string files_;  // the device's own folder: log, memory dump, stop file
    std::string name_;
    std::string logPath_;
    std::string memoryPath_;
    pid_t pid_ = -1;
    mutable bool exited_ = false;
};

// A path the program itself can open for one the simulator (a Linux
// program) was given: the same path on Linux, the Z: drive under Wine.
std::string LocalPath(const std::string& simulatorPath);

// Absolute path of the bootloader-sim program (set at build time).
const char* BootloaderSimPath();
