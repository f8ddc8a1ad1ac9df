/*
 * Exercises the serial port calls against pseudo-terminals and the device scan against made-up
 * /dev and /sys trees. The fixture tests open the far end of a Pty through a helper that records
 * the handle, then play the device on the master side while they check results, byte counts and
 * log text. The scan tests run in a forked child with its own mounts, because they cover /dev and
 * /sys. A failure there travels as a string through a pipe to the parent, where an empty string
 * means success and SKIP means the private mounts could not be set up.
 */
#include "board/transport/pelto/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/transport/pelto/device_port.h"
#include "support/log_capture.h"
#include "support/older_board_sim_helpers.h"

namespace Zelk::Pelto {
namespace {

// A pseudo-terminal: the test holds the master side, the serial manager opens the other.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The other side can be opened only after grantpt and unlockpt, so its path is taken last.
    // When a step fails, path_ stays empty.
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  SerialPortInfo Info(const char* description = "") const {
    SerialPortInfo info{};
    // Copying one byte less than the field into a zeroed struct keeps a terminator even when the
    // text is cut short.
    std::strncpy(info.name, path_.c_str(), sizeof(info.name) - 1);
    std::strncpy(info.description, description, sizeof(info.description) - 1);
    return info;
  }
  const std::string& Path() const { return path_; }
  void Send(const std::string& bytes) const {
    // A failed assertion here ends only Send, not the test that called it.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Closing the master hangs up the line for a port that has the other side open. Setting -1 turns
  // the destructor's later call into a no-op, so a descriptor number reused in the meantime is not
  // closed by mistake.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// The order is baud rate, data bits, parity, stop bits, flow control and time-out. Here that means
// eight data bits, no parity, one stop bit and no flow control. A time-out of 0 waits without
// limit.
SerialPortSettings Settings(uint32_t timeout_ms = 300) { return {921600, 8, 0, 1, 0, timeout_ms}; }

// Closes whatever a test left open, so every test starts with a free table.
class SerialPortTest : public testing::Test {
 protected:
  void TearDown() override {
    for (PortHandle& handle : handles_) {
      // A device opened twice has one handle but needs two closes, hence the loop.
      // SerialPort_Close can zero the handle it is given, so it gets a copy while the loop
      // condition keeps the real value. Without the break, a close that fails on an open port
      // would repeat for ever.
      while (SerialPort_IsOpen(handle)) {
        PortHandle copy = handle;
        if (SerialPort_Close(&copy) != 0) break;
      }
    }
  }
  PortHandle Open(const SerialPortInfo& info, SerialPortSettings settings = Settings()) {
    const PortHandle handle = SerialPort_Open(&info, settings);
    // Failed opens are recorded too. TearDown passes over them because handle 0 does not count as
    // open.
    handles_.push_back(handle);
    return handle;
  }
  std::vector<PortHandle> handles_;
};

// Slots count from 1 and are handed out from the top, so two devices get 32 and then 31. The test
// follows slot 32 through a shared open, both closes and its reuse.
TEST_F(SerialPortTest, HandsOutTopSlotsFirstAndSharesAnOpenDevice) {
  Pty a, b;
  LogCapture log;
  const PortHandle first = Open(a.Info("A1"));
  const PortHandle second = Open(b.Info("B1"));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(PortHandleIndex(first), 32u);
  EXPECT_EQ(PortHandleIndex(second), 31u);

  // Opening the same device again returns the same handle with a warning and adds a user. The
  // first close only removes that user: it zeroes the caller's handle and leaves the port open for
  // the other one.
  PortHandle shared = Open(a.Info("A1"));
  EXPECT_EQ(shared, first);
  EXPECT_TRUE(log.Has("warning|SerialPort_Open:" + a.Path() + " is opened"));
  EXPECT_TRUE(log.Has(fmt::format("info|Manager_Allocate:uid:32, gid:{}", PortHandleGeneration(first))));
  EXPECT_EQ(SerialPort_Close(&shared), 0);
  EXPECT_EQ(shared, 0u);
  EXPECT_TRUE(SerialPort_IsOpen(first));

  // This close removes the last user and frees the slot. Unlike the shared close it leaves the
  // caller's value as it was, so the stale handle can be tried again below.
  PortHandle last = first;
  EXPECT_EQ(SerialPort_Close(&last), 0);
  EXPECT_EQ(last, first);
  EXPECT_FALSE(SerialPort_IsOpen(first));
  EXPECT_FALSE(SerialPort_IsValid(first));
  EXPECT_EQ(SerialPort_Close(&last), SERIALPORT_ERROR_INVALID);

  // The slot comes back with the next generation; the old handle stays dead.
  const PortHandle again = Open(a.Info("A1"));
  EXPECT_EQ(PortHandleIndex(again), 32u);
  // The generation is what separates the two handles: both name slot 32, but the old one carries
  // the earlier number and no longer matches.
  EXPECT_EQ(PortHandleGeneration(again), PortHandleGeneration(first) + 1);
  EXPECT_FALSE(SerialPort_IsOpen(first));
}

TEST_F(SerialPortTest, ThirtyThirdDeviceFindsNoSlot) {
  std::vector<std::unique_ptr<Pty>> lines;
  // Each Pty is kept alive in the vector so that every line has its own path. A path given out
  // twice would share a slot, and the table would not fill up.
  for (int i = 0; i < kSerialPortSlots; ++i) {
    lines.push_back(std::make_unique<Pty>());
    ASSERT_NE(Open(lines.back()->Info()), 0u) << i;
  }
  Pty extra;
  LogCapture log;
  EXPECT_EQ(Open(extra.Info()), 0u);
  EXPECT_TRUE(log.Has("error|SerialPort_Open:Manager_Allocate Failed"));
}

TEST_F(SerialPortTest, FailedOpenLeavesTheSlotFree) {
  SerialPortInfo missing{};
  std::strcpy(missing.name, "/dev/zk-none");
  EXPECT_EQ(Open(missing), 0u);
  Pty a;
  // Slot 32 shows that the failed open gave its slot back; a slot still held would make this one
  // 31.
  EXPECT_EQ(PortHandleIndex(Open(a.Info())), 32u);
}

TEST_F(SerialPortTest, NamesUpTo16CharactersAreAccepted) {
  Pty a;
  // Adding 10000 and dropping the first digit pads the number to four digits: process 42 gives
  // 10042 and then 0042. With the 12 characters in front, the name is exactly 16 long.
  const std::string sixteen = "/tmp/zk-ser-" + std::to_string(getpid() % 10000 + 10000).substr(1);
  ASSERT_EQ(sixteen.size(), 16u);
  // A link left by an earlier run with the same four digits would make symlink fail.
  unlink(sixteen.c_str());
  ASSERT_EQ(symlink(a.Path().c_str(), sixteen.c_str()), 0);
  SerialPortInfo info{};
  // Only the 16 characters are copied; the terminator is the zero that the initialised struct
  // already holds in the next byte.
  std::memcpy(info.name, sixteen.data(), 16);
  EXPECT_NE(Open(info), 0u);
  // 17 characters with no terminator inside the field.
  SerialPortInfo too_long{};
  std::memset(too_long.name, 'x', sizeof(too_long.name));
  LogCapture log;
  EXPECT_EQ(Open(too_long), 0u);
  EXPECT_TRUE(log.Has("error|SerialPort_Open:xxxxxxxxxxxxxxxxx is not Valid"));
  unlink(sixteen.c_str());
}

TEST_F(SerialPortTest, SettingsMapToLineAttributes) {
  struct Case {
    SerialPortSettings settings;
    speed_t speed;
    tcflag_t parity;  // PARENB and PARODD bits
    bool two_stop_bits;
    bool software_flow;
    bool hardware_flow;
  };
  // Each row pairs settings with the line attributes they must give. In the second row, parity 1
  // is odd, stop bits 2 sets CSTOPB and flow 1 is software flow control; in the third, parity 2 is
  // even and flow 2 is hardware. The last row holds values outside the known choices, such as 4800
  // baud and parity 3, and expects the fallback: 115200 baud, no parity, one stop bit and no flow
  // control.
  const std::vector<Case> cases = {
      {{921600, 8, 0, 1, 0, 500}, B921600, 0, false, false, false},
      {{9600, 7, 1, 2, 1, 500}, B9600, PARENB | PARODD, true, true, false},
      {{57600, 5, 2, 3, 2, 500}, B57600, PARENB, true, false, true},
      {{38400, 6, 0, 0, 0, 500}, B38400, 0, false, false, false},
      {{4800, 9, 3, 4, 7, 500}, B115200, 0, false, false, false},
  };
  for (const Case& c : cases) {
    Pty line;
    PortHandle handle = Open(line.Info(), c.settings);
    ASSERT_NE(handle, 0u);
    // Another descriptor of the same line shows its attributes (the exclusive mode does
    // not keep the superuser out).
    const int probe = open(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The skip leaves the whole test, not just this case; TearDown then closes the handle.
    if (probe < 0) GTEST_SKIP() << "the line is held exclusively; needs the superuser";
    termios tio{};
    ASSERT_EQ(tcgetattr(probe, &tio), 0);
    close(probe);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    // A pseudo-terminal always reports 8 bits without parity enabled, so only the odd/even
    // choice of the parity shows here.
    EXPECT_EQ(tio.c_cflag & PARODD, c.parity & PARODD);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    // Both bits have to be set, one for each direction, before software flow control counts as on.
    EXPECT_EQ((tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.software_flow);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.hardware_flow);
    // These checks describe a raw line: no line editing, echo or signal characters, no output
    // processing, and carriage returns and newlines passed through unchanged. Binary data would be
    // altered otherwise.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_NE(tio.c_cflag & (CREAD | CLOCAL), 0u);
    // With VMIN and VTIME both 0 the terminal's read returns at once with whatever is there. The
    // waiting and the time-out therefore come from the port code, not from the driver.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // The next Pty may be given the same path. Were this port still open, the next Open would
    // share it instead of applying the new settings.
    EXPECT_EQ(SerialPort_Close(&handle), 0);
  }
}

// The first read asks for 10 bytes and gets 4, so it waits out its 600 ms. The second reader
// starts after 150 ms, well inside that wait, and must be turned away rather than queued.
TEST_F(SerialPortTest, ShortReadTimesOutWithTheBytesSoFarAndASecondReaderIsBusy) {
  Pty line;
  const PortHandle handle = Open(line.Info(), Settings(600));
  ASSERT_NE(handle, 0u);
  line.Send("abcd");
  int second_result = 0;
  std::thread second([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    uint8_t buffer[4];
    int count = 0;
    second_result = SerialPort_Read(handle, buffer, 4, &count);
  });
  uint8_t buffer[10] = {};
  // Starting from -1 shows that the read stores the count even when it ends in a time-out.
  int count = -1;
  LogCapture log;
  // A write in the other direction is not held up by the waiting read.
  int written = 0;
  EXPECT_EQ(SerialPort_Read(handle, buffer, 10, &count), SERIALPORT_ERROR_TIMEOUT);
  second.join();
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
  EXPECT_EQ(second_result, SERIALPORT_ERROR_BUSY);
  EXPECT_TRUE(log.Has("warning|Read:SERIALPORT_ERROR_TIMEOUT"));
  EXPECT_EQ(SerialPort_Write(handle, reinterpret_cast<const uint8_t*>("xy"), 2, &written), 0);
  EXPECT_EQ(written, 2);
}

// The read waits 500 ms for a byte that does not come, and the write starts 100 ms into that wait.
// A single busy mark for both directions would refuse the write. The written bytes go to the
// master and are not echoed, so the read still times out.
TEST_F(SerialPortTest, WriteDuringAReadIsNotBusy) {
  Pty line;
  const PortHandle handle = Open(line.Info(), Settings(500));
  ASSERT_NE(handle, 0u);
  // Starting from -1 makes the test fail if the writer does not store a result.
  int write_result = -1;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int written = 0;
    write_result = SerialPort_Write(handle, reinterpret_cast<const uint8_t*>("hello"), 5, &written);
  });
  uint8_t buffer[1];
  int count = 0;
  EXPECT_EQ(SerialPort_Read(handle, buffer, 1, &count), SERIALPORT_ERROR_TIMEOUT);
  writer.join();
  EXPECT_EQ(write_result, 0);
}

TEST_F(SerialPortTest, NoTimeoutWaitsForTheBytes) {
  Pty line;
  // Time-out 0 means no limit, so the read has to outlast the sender's 200 ms pause and return
  // success with all four bytes.
  const PortHandle handle = Open(line.Info(), Settings(0));
  ASSERT_NE(handle, 0u);
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    line.Send("late");
  });
  uint8_t buffer[4];
  int count = 0;
  EXPECT_EQ(SerialPort_Read(handle, buffer, 4, &count), 0);
  sender.join();
  EXPECT_EQ(count, 4);
}

// With time-out 0 nothing else would end the read, so the port has to treat the hang-up itself as
// an error. A port that kept waiting would hang this test.
TEST_F(SerialPortTest, HungUpLineFailsInsteadOfWaiting) {
  Pty line;
  const PortHandle handle = Open(line.Info(), Settings(0));
  ASSERT_NE(handle, 0u);
  line.CloseMaster();
  uint8_t buffer[4];
  int count = 0;
  LogCapture log;
  EXPECT_EQ(SerialPort_Read(handle, buffer, 4, &count), SERIALPORT_ERROR_IO);
  EXPECT_EQ(SerialPort_Write(handle, buffer, 4, &count), SERIALPORT_ERROR_IO);
  EXPECT_TRUE(log.Has("error|Read:Read SerialPort Failed"));
  EXPECT_TRUE(log.Has("error|Write:Write SerialPort Failed"));
}

TEST_F(SerialPortTest, AvailableFlushAndDrain) {
  Pty line;
  const PortHandle handle = Open(line.Info());
  ASSERT_NE(handle, 0u);
  line.Send("12345");
  int waiting = 0;
  // Bytes written to the master reach the other side with a short delay, so the count is polled
  // for up to 100 times 5 ms, about half a second, instead of being read once.
  for (int i = 0; i < 100 && waiting < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waiting = SerialPort_Available(handle);
  }
  EXPECT_EQ(waiting, 5);
  // Flush throws away the five waiting input bytes and reports 0 for success, whereas Drain deals
  // with output and reports true.
  EXPECT_EQ(SerialPort_Flush(handle), 0);
  EXPECT_EQ(SerialPort_Available(handle), 0);
  EXPECT_TRUE(SerialPort_Drain(handle));
}

TEST_F(SerialPortTest, InvalidHandlesAreRefused) {
  Pty line;
  const PortHandle handle = Open(line.Info());
  ASSERT_NE(handle, 0u);
  // The right slot with a generation one too high; only the generation check can refuse this
  // handle.
  const PortHandle stale = MakePortHandle(PortHandleIndex(handle), PortHandleGeneration(handle) + 1);
  // The list covers handle 0, an index just above the last slot, index 0 just below the first, and
  // the wrong generation.
  for (PortHandle bad : {PortHandle{0}, MakePortHandle(33, 0), MakePortHandle(0, 0), stale}) {
    uint8_t buffer[1];
    int count = 0;
    EXPECT_FALSE(SerialPort_IsOpen(bad));
    EXPECT_EQ(SerialPort_Read(bad, buffer, 1, &count), SERIALPORT_ERROR_INVALID);
    EXPECT_EQ(SerialPort_Write(bad, buffer, 1, &count), SERIALPORT_ERROR_INVALID);
    EXPECT_EQ(SerialPort_Flush(bad), SERIALPORT_ERROR_INVALID);
    EXPECT_FALSE(SerialPort_Drain(bad));
    // Available has no error code of its own here: a bad handle looks the same as a line with
    // nothing waiting.
    EXPECT_EQ(SerialPort_Available(bad), 0);
    PortHandle copy = bad;
    EXPECT_EQ(SerialPort_Close(&copy), SERIALPORT_ERROR_INVALID);
  }
  // The refused calls, closes included, must not have touched the port that owns the slot.
  EXPECT_TRUE(SerialPort_IsOpen(handle));
}

// Runs body in a child process with a private mount namespace in which /dev and /sys are
// fresh tmpfs trees that prepare fills; returns the body's error text ("" when it passed).
std::string InPrivateMounts(const std::function<std::string()>& prepare, const std::function<std::string()>& body) {
  // mkdtemp replaces the X characters in place, so this must be a writable array. The end-to-end
  // test finds the directory again by its fixed prefix.
  char keep[] = "/tmp/zelk-mounts-XXXXXX";
  if (mkdtemp(keep) == nullptr) return "mkdtemp failed";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string error;
    // The real /dev/pts is bound here before the tmpfs covers /dev. In the other order the
    // existing pseudo-terminals would be out of reach.
    const std::string pts = std::string(keep) + "/pts";
    // Making the whole tree private keeps the mounts below from spreading back to the parent's
    // namespace. A failure here usually means missing privileges, so it is reported as a skip and
    // not as an error.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = "SKIP";
    } else if (mkdir(pts.c_str(), 0700) != 0 || mount("/dev/pts", pts.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
               mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0 ||
               mount("tmpfs", "/sys", "tmpfs", 0, "mode=755") != 0) {
      error = std::string("mount failed: ") + std::strerror(errno);
    } else {
      error = prepare();
      // The body runs only on a tree that prepare has filled completely.
      if (error.empty()) error = body();
    }
    if (write(pipe_fds[1], error.data(), error.size()) < 0) _exit(2);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    _exit(0);
  }
  // The parent has to drop its own write end. Otherwise read would not see the end of the data
  // when the child exits, and the loop would run into the time limit.
  close(pipe_fds[1]);
  std::string error;
  char chunk[256];
  for (;;) {
    pollfd entry{pipe_fds[0], POLLIN, 0};
    // The limit of 60 seconds applies to each wait. A child that exits closes the pipe, which also
    // wakes poll, and the read then returns 0 and ends the loop.
    if (poll(&entry, 1, 60000) <= 0) {
      kill(child, SIGKILL);
      error = "child did not finish";
      break;
    }
    const ssize_t n = read(pipe_fds[0], chunk, sizeof(chunk));
    if (n <= 0) break;
    error.append(chunk, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The child made pts inside the shared /tmp, so the parent removes it, and does so first because
  // rmdir takes only empty directories.
  rmdir((std::string(keep) + "/pts").c_str());
  rmdir(keep);
  return error;
}

// Creates each parent in turn: /a/b/c makes /a, /a/b and then the full path. The search starts at
// 1 to pass over the root slash. Failures on the parents are ignored, since the last mkdir fails
// as well if one is really missing; a directory that already exists counts as success.
bool MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// /sys/class/tty/<tty>/device pointing into a USB device directory with these attributes.
std::string FakeAdapter(const std::string& tty, const std::string& usb, const std::string& vid, const std::string& pid,
                        const std::string& serial) {
  const std::string device = "/sys/devices/pci0000:00/usb1/" + usb;
  // For ttyUSB0 on 1-1 this is .../usb1/1-1/1-1:1.0/ttyUSB0. The attribute files go two levels
  // higher, in 1-1, so a scan has to climb from the link's target to find them.
  const std::string port = device + "/" + usb + ":1.0/" + tty;
  if (!MakeDirs(port) || !MakeDirs("/sys/class/tty/" + tty)) return "mkdir failed";
  if (symlink(port.c_str(), ("/sys/class/tty/" + tty + "/device").c_str()) != 0) return "symlink failed";
  // An empty argument leaves the file out altogether, which is how a test describes an adapter
  // without that attribute.
  if (!vid.empty() && !WriteFile(device + "/idVendor", vid + "\n")) return "idVendor";
  if (!pid.empty() && !WriteFile(device + "/idProduct", pid + "\n")) return "idProduct";
  if (!serial.empty() && !WriteFile(device + "/serial", serial + "\n")) return "serial";
  return "";
}

// A device node that the listing finds and nothing opens.
std::string FakeNode(const std::string& tty) { return WriteFile("/dev/" + tty, "") ? "" : "node"; }

// Stands in for the gtest assertions, whose failures would stay in the forked child. It returns
// the text of the condition, so it fits only in functions that return std::string.
#define CHECK_OR_RETURN(condition) \
  if (!(condition)) return std::string("failed: ") + #condition

TEST(SerialPortScan, NoAdapterGivesNotFound) {
  const std::string error =
      InPrivateMounts([] { return std::string(); },
                      [] {
                        SerialPortInfo infos[4];
                        // A start value other than 0 shows that the scan resets the count even
                        // when it finds nothing.
                        int count = 7;
                        CHECK_OR_RETURN(SerialPort_Scan(infos, 4, &count) == SERIALPORT_ERROR_NOT_FOUND);
                        CHECK_OR_RETURN(count == 0);
                        return std::string();
                      });
  if (error == "SKIP") GTEST_SKIP() << "needs a private mount namespace (superuser)";
  EXPECT_EQ(error, "");
}

TEST(SerialPortScan, ReadsUsbIdsAndSerialFromSysfs) {
  const std::string error = InPrivateMounts(
      [] {
        // Three adapters: one complete, one without attributes and one with ids but no serial.
        // Each step runs only while e is empty, so the first error is the one returned.
        std::string e = FakeAdapter("ttyUSB0", "1-1", "1a86", "7523", "A50285BI");
        if (e.empty()) e = FakeAdapter("ttyUSB1", "1-2", "", "", "");
        if (e.empty()) e = FakeAdapter("ttyUSB2", "1-3", "0403", "6001", "");
        for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) {
          if (e.empty()) e = FakeNode(tty);
        }
        return e;
      },
      [] {
        SerialPortInfo infos[4];
        int count = 0;
        // The capture is made inside the child because the scan logs in that process.
        LogCapture log;
        CHECK_OR_RETURN(SerialPort_Scan(infos, 4, &count) == 0);
        CHECK_OR_RETURN(count == 3);
        CHECK_OR_RETURN(log.Has("info|Scan:Found SerialPort:3"));
        CHECK_OR_RETURN(log.Has("info|Scan:Found PortName:/dev/ttyUSB0"));
        // The log prints the ids in decimal while the files hold hex: 1a86 is 6790 and 7523 is
        // 29987.
        CHECK_OR_RETURN(log.Has("info|Scan:name:/dev/ttyUSB0, vid:6790, pid:29987"));
        CHECK_OR_RETURN(log.Has("info|Scan:name:/dev/ttyUSB0, description:A50285BI"));
        CHECK_OR_RETURN(log.Has("warning|Scan:/sys/devices/pci0000:00/usb1/1-2:Can not Found vid"));
        CHECK_OR_RETURN(log.Has("warning|Scan:/sys/devices/pci0000:00/usb1/1-3:Can not Found SerialPort Description"));
        CHECK_OR_RETURN(std::string(infos[0].name) == "/dev/ttyUSB0");
        CHECK_OR_RETURN(infos[0].vendor_id == 0x1A86 && infos[0].product_id == 0x7523);
        CHECK_OR_RETURN(std::string(infos[0].description) == "A50285BI");
        CHECK_OR_RETURN(std::string(infos[1].name) == "/dev/ttyUSB1");
        // An adapter without ids is still listed, with zeros and an empty description, after a
        // warning.
        CHECK_OR_RETURN(infos[1].vendor_id == 0 && infos[1].product_id == 0);
        CHECK_OR_RETURN(infos[1].description[0] == '\0');
        CHECK_OR_RETURN(infos[2].vendor_id == 0x0403 && infos[2].product_id == 0x6001);
        CHECK_OR_RETURN(infos[2].description[0] == '\0');
        // A smaller array is not an error: the scan stops at its capacity and count gives the
        // entries stored, not the adapters present.
        CHECK_OR_RETURN(SerialPort_Scan(infos, 1, &count) == 0);
        CHECK_OR_RETURN(count == 1);
        return std::string();
      });
  if (error == "SKIP") GTEST_SKIP() << "needs a private mount namespace (superuser)";
  EXPECT_EQ(error, "");
}

TEST(SerialPortScan, ListedAdapterCarriesCommandsEndToEnd) {
  // The simulator starts before the fork, so it runs outside the private mounts and its terminal
  // already exists when the child binds /dev/pts.
  Sim::OlderBoardProcess sim(Testing::OlderBoardScript(), {"--pty"});
  ASSERT_TRUE(sim.Ready());
  const std::string pty_path = sim.PtyPath();
  const std::string error = InPrivateMounts(
      [&] {
        std::string e = FakeAdapter("ttyUSB0", "1-1", "0403", "6001", "FT12345");
        if (!e.empty()) return e;
        // A bind mount of a file needs an existing target, and this empty file provides it.
        if (!WriteFile("/dev/ttyUSB0", "")) return std::string("node");
        // The pseudo-terminal's own directory is reachable through the kept bind mount.
        std::string kept;
        std::ifstream mounts("/proc/self/mounts");
        std::string device, where, rest;
        // The first two fields of a line are the device and the mount point; getline takes the
        // rest, so that the next round starts on a new line.
        while (mounts >> device >> where && std::getline(mounts, rest)) {
          if (where.rfind("/tmp/zelk-mounts-", 0) == 0) kept = where;
        }
        // The path below /dev/pts is moved under the kept mount: /dev/pts/5 becomes /5 and then
        // /tmp/zelk-mounts-XXXXXX/pts/5, with the X characters as mkdtemp filled them.
        const std::string source = kept + pty_path.substr(std::string("/dev/pts").size());
        if (kept.empty() || mount(source.c_str(), "/dev/ttyUSB0", nullptr, MS_BIND, nullptr) != 0) {
          return std::string("binding the line failed");
        }
        return std::string();
      },
      [] {
        SerialPortInfo infos[2];
        int count = 0;
        CHECK_OR_RETURN(SerialPort_Scan(infos, 2, &count) == 0 && count == 1);
        CHECK_OR_RETURN(std::string(infos[0].description) == "FT12345");
        DevicePort port;
        CHECK_OR_RETURN(DevicePort_Open(&port, &infos[0], kDevicePortSerial) == BrixResult_Success);
        CommandRequest request;
        request.id = 16;
        CommandResponse response;
        const BrixResult result = SendCommand(&port, &response, request);
        // The port is closed before the result is checked, because a failed check returns at once.
        DevicePort_Close(&port);
        CHECK_OR_RETURN(result == BrixResult_Success);
        CHECK_OR_RETURN(response.length == 4 && response.payload[0] == 0x00 && response.payload[1] == 0x10);
        return std::string();
      });
  if (error == "SKIP") GTEST_SKIP() << "needs a private mount namespace (superuser)";
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace Zelk::Pelto
