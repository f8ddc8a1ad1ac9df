/*
 * Builds encrypted firmware packages in memory, then checks how they are opened and how their
 * files are written to a simulated board. Manifest describes the files, Body joins the JSON text,
 * a zero byte and the file contents, and Seal pads, encrypts and appends a digest. Edited changes
 * the manifest before sealing, so the outer digest still fits and the refusal comes from the
 * manifest checks. The opening tests look at codes, status text and file positions; the board
 * tests add progress and the stored bytes. Both pass the test key explicitly and do not depend on
 * a key in the build.
 */
#include "board/zynq/firmware_package.h"

#include <functional>

#include "board/zynq/firmware_key.h"
#include "board/zynq/firmware_update.h"
#include "support/log_capture.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk {
namespace {

// A key for test packages only.
const std::uint8_t kTestKey[kAes128KeySize] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                               0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

struct PackagedFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  // The seed keeps the files apart, and i / 97 breaks the 256-byte period, so a chunk written at
  // the wrong place is noticed. With seed 1, byte 0 is 17 and byte 97 is (3007 + 17 + 1) & 0xFF =
  // 209.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + i / 97) & 0xFF);
  return bytes;
}

std::vector<PackagedFile> TwoFiles() {
  return {{"/media/card/BOOT.BIN", Pattern(5000, 1)}, {"/media/card/image.ub", Pattern(700, 2)}};
}

// The arrays run in parallel: entry i of each one belongs to file i. Positions count from the
// first byte after the manifest's zero byte, so TwoFiles gives begins 0 and 5000 and ends 5000 and
// 5700.
nlohmann::json Manifest(int hardware_version, const std::vector<PackagedFile>& files) {
  nlohmann::json data = {{"dataname", nlohmann::json::array()}, {"filepath", nlohmann::json::array()},
                         {"filesize", nlohmann::json::array()}, {"filebegin", nlohmann::json::array()},
                         {"fileend", nlohmann::json::array()},  {"filemd5", nlohmann::json::array()}};
  std::size_t begin = 0;
  for (const PackagedFile& file : files) {
    std::uint8_t digest[kMd5DigestSize];
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(Md5Digest(file.bytes.data(), file.bytes.size(), digest));
    data["dataname"].push_back(file.path.substr(file.path.rfind('/') + 1));
    data["filepath"].push_back(file.path);
    data["filesize"].push_back(file.bytes.size());
    data["filebegin"].push_back(begin);
    data["fileend"].push_back(begin + file.bytes.size());
    // Stored as sixteen numbers from 0 to 255, not as hex text; the digest cases further down edit
    // single entries.
    data["filemd5"].push_back(std::vector<int>(digest, digest + kMd5DigestSize));
    begin += file.bytes.size();
  }
  return {{"hardware_version", hardware_version}, {"data", data}};
}

// Encrypts the body (filled up to whole blocks) and appends its digest.
std::vector<std::uint8_t> Seal(std::vector<std::uint8_t> body, const std::uint8_t* key = kTestKey) {
  while (body.size() % kAesBlockSize != 0) body.push_back(0xEE);
  std::vector<std::uint8_t> package(body.size() + kMd5DigestSize);
  EXPECT_TRUE(Aes128EcbEncrypt(key, body.data(), body.size(), package.data()));
  // The digest covers the encrypted bytes, so it can be checked before anything is decrypted. It
  // has to be computed after the encryption for the same reason.
  EXPECT_TRUE(Md5Digest(package.data(), body.size(), package.data() + body.size()));
  return package;
}

std::vector<std::uint8_t> Body(const std::string& manifest_text, const std::vector<PackagedFile>& files) {
  std::vector<std::uint8_t> body(manifest_text.begin(), manifest_text.end());
  // This zero byte marks where the JSON ends and the file contents begin; nothing else in the
  // package gives the manifest's length.
  body.push_back(0);
  for (const PackagedFile& file : files) body.insert(body.end(), file.bytes.begin(), file.bytes.end());
  return body;
}

std::vector<std::uint8_t> Package(const nlohmann::json& manifest, const std::vector<PackagedFile>& files) {
  return Seal(Body(manifest.dump(), files));
}

// A package whose manifest was changed after the files were described.
std::vector<std::uint8_t> Edited(const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json manifest = Manifest(2, TwoFiles());
  edit(manifest);
  return Package(manifest, TwoFiles());
}

TEST(FirmwarePackage, OpensAPackageAndFindsEveryFile) {
  const auto files = TwoFiles();
  const auto package = Package(Manifest(2, files), files);
  std::string status;
  FirmwarePackage opened;
  ASSERT_EQ(
      OpenFirmwarePackage(package.data(), static_cast<std::int32_t>(package.size()), kTestKey, 2, &status, &opened), 0);
  EXPECT_EQ(status, "Verifiying the firmware...");
  ASSERT_EQ(opened.files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(opened.files[i].path, files[i].path);
    ASSERT_EQ(opened.files[i].size, files[i].bytes.size());
    // The offset counts from the start of opened.body, so it can index the decrypted bytes
    // directly.
    EXPECT_EQ(std::vector<std::uint8_t>(
                  opened.body.begin() + static_cast<std::ptrdiff_t>(opened.files[i].offset),
                  opened.body.begin() + static_cast<std::ptrdiff_t>(opened.files[i].offset + opened.files[i].size)),
              files[i].bytes);
  }
}

// The status tells which stage refused: "failed" for digests, key and unreadable JSON or a missing
// version, "mismatch" for a version other than 2, "error" for a bad data section. A wrong digest
// of a single file counts as "failed" again. The return code is 3 throughout.
TEST(FirmwarePackage, RefusesEveryBrokenPackage) {
  const std::string failed = "Firmware verification failed.";
  const std::string mismatch = "Firmware mismatch.";
  const std::string error = "Firmware error.";
  const auto good = Package(Manifest(2, TwoFiles()), TwoFiles());
  struct Case {
    std::string name;
    std::vector<std::uint8_t> package;
    std::string status;
  };
  // The files end at 5700 and padding adds at most 15 bytes, so size 800 from 5000 and begin 6000
  // both lie outside the body. The huge begin is there for overflow: adding 700 in 64 bits wraps
  // round to 84, which a plain check of the sum would accept. "another key" uses the first 16
  // bytes of a good package as its key, so its outer digest fits and only the decrypted text is
  // wrong.
  std::vector<Case> cases = {
      {"flipped body byte", good, failed},
      {"flipped digest byte", good, failed},
      {"digest only", std::vector<std::uint8_t>(good.end() - 16, good.end()), failed},
      {"shorter than a digest", std::vector<std::uint8_t>(good.begin(), good.begin() + 10), failed},
      {"another key", Seal(Body(Manifest(2, TwoFiles()).dump(), TwoFiles()), good.data()), failed},
      {"no zero byte", Seal(std::vector<std::uint8_t>(64, 'x')), failed},
      {"not JSON", Seal(Body("{\"hardware_version\":", {})), failed},
      {"not an object", Seal(Body("[2]", {})), failed},
      {"no hardware version", Edited([](nlohmann::json& m) { m.erase("hardware_version"); }), failed},
      {"other hardware version", Package(Manifest(3, TwoFiles()), TwoFiles()), mismatch},
      {"hardware version as text", Edited([](nlohmann::json& m) { m["hardware_version"] = "2"; }), mismatch},
      {"no data", Edited([](nlohmann::json& m) { m.erase("data"); }), error},
      {"data not an object", Edited([](nlohmann::json& m) { m["data"] = 1; }), error},
      {"fileend one short", Edited([](nlohmann::json& m) { m["data"]["fileend"].erase(1); }), error},
      {"filemd5 not an array", Edited([](nlohmann::json& m) { m["data"]["filemd5"] = "x"; }), error},
      {"size past the body", Edited([](nlohmann::json& m) { m["data"]["filesize"][1] = 800; }), error},
      {"begin past the body", Edited([](nlohmann::json& m) { m["data"]["filebegin"][1] = 6000; }), error},
      {"huge begin", Edited([](nlohmann::json& m) { m["data"]["filebegin"][1] = 18446744073709551000u; }), error},
      {"negative size", Edited([](nlohmann::json& m) { m["data"]["filesize"][0] = -1; }), error},
      {"size as text", Edited([](nlohmann::json& m) { m["data"]["filesize"][0] = "5000"; }), error},
      {"path as number", Edited([](nlohmann::json& m) { m["data"]["filepath"][0] = 5; }), error},
      {"digest of 15", Edited([](nlohmann::json& m) { m["data"]["filemd5"][0].erase(0); }), error},
      {"digest byte 256", Edited([](nlohmann::json& m) { m["data"]["filemd5"][0][0] = 256; }), error},
      {"second file's digest", Edited([](nlohmann::json& m) { m["data"]["filemd5"][1][3] = 0; }), failed},
  };
  // The first two cases start as copies of the good package and are damaged here by index, so they
  // have to stay at the front of the list.
  cases[0].package[5] ^= 1;
  cases[1].package.back() ^= 1;
  auto uneven = good;
  uneven.insert(uneven.end() - 16, {1, 2, 3});  // the body is no longer whole blocks
  // The digest is made to fit again, which leaves the uneven length as the only reason for a
  // refusal.
  Md5Digest(uneven.data(), uneven.size() - 16, uneven.data() + uneven.size() - 16);
  cases.push_back({"body not whole blocks", uneven, failed});
  // Each array is required, including dataname and fileend, even though a file could be located
  // from its begin and size.
  for (const char* key : {"dataname", "filepath", "filesize", "filebegin", "fileend", "filemd5"}) {
    cases.push_back({std::string("no ") + key, Edited([key](nlohmann::json& m) { m["data"].erase(key); }), error});
  }
  for (const Case& c : cases) {
    std::string status;
    FirmwarePackage opened;
    EXPECT_EQ(OpenFirmwarePackage(c.package.data(), static_cast<std::int32_t>(c.package.size()), kTestKey, 2, &status,
                                  &opened),
              3)
        << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // A refused package must leave no entries behind, even when an earlier file in it was
    // described correctly.
    EXPECT_TRUE(opened.files.empty()) << c.name;
  }
  std::string status;
  FirmwarePackage opened;
  EXPECT_EQ(OpenFirmwarePackage(nullptr, 100, kTestKey, 2, &status, &opened), 3);
}

TEST(FirmwarePackage, RefusalsAreLogged) {
  LogCapture log;
  std::string status;
  FirmwarePackage opened;
  auto package = Edited([](nlohmann::json& m) { m.erase("hardware_version"); });
  OpenFirmwarePackage(package.data(), static_cast<std::int32_t>(package.size()), kTestKey, 2, &status, &opened);
  // The log quotes the manifest. The JSON library sorts object keys, so "data" comes first, and
  // with the version removed it is the only key left.
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:hardware_version not found! json_buf : {\"data\":"));
  // The log carries the Chinese text for a refusal, while status gets the English one; both have
  // to be kept in step.
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:固件校验失败。"));
  package = Package(Manifest(3, TwoFiles()), TwoFiles());
  OpenFirmwarePackage(package.data(), static_cast<std::int32_t>(package.size()), kTestKey, 2, &status, &opened);
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:固件不匹配。"));
  package = Edited([](nlohmann::json& m) { m.erase("data"); });
  OpenFirmwarePackage(package.data(), static_cast<std::int32_t>(package.size()), kTestKey, 2, &status, &opened);
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:固件错误。"));
}

TEST(FirmwareKey, NoKeyNoUpdate) {
  std::uint8_t key[kAes128KeySize];
  // The outcome depends on the build, so the test steps aside when a key is present.
  if (BuiltInFirmwareKey(key)) GTEST_SKIP() << "this build carries a firmware key";
  ZynqBrix brix(SimBoardInfo(), SimBoardPortInfo());
  const auto files = TwoFiles();
  const auto package = Package(Manifest(2, files), files);
  std::string status;
  std::vector<float> progress;
  LogCapture log;
  // The board was never opened, yet the answer is 6 and not the 1 that a closed board gives: the
  // missing key is noticed before the board is used.
  EXPECT_EQ(brix.UpdateEncryptFirmware(package.data(), static_cast<std::int32_t>(package.size()), &status, &progress),
            6);
  EXPECT_EQ(status, "Firmware update unavailable: this library was built without a firmware key.");
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:Firmware update unavailable"));
  EXPECT_TRUE(progress.empty());
}

class FirmwareUpdateTest : public ZynqSimTest {
 protected:
  int Update(ZynqBrix& brix, const std::vector<std::uint8_t>& package) {
    return UpdateEncryptFirmwareWithKey(brix, kTestKey, package.data(), static_cast<std::int32_t>(package.size()),
                                        &status, &progress);
  }
  // Both outputs are members, so they keep their values between two Update calls in the same test
  // unless the update itself changes them.
  std::string status;
  std::vector<float> progress;
};

TEST_F(FirmwareUpdateTest, WritesEveryFileToTheBoard) {
  StartBoard();
  auto brix = NewBoard();
  ASSERT_EQ(brix->Open(), 0);
  LogCapture log;
  const auto files = TwoFiles();
  ASSERT_EQ(Update(*brix, Package(Manifest(2, files), files)), 0);
  EXPECT_EQ(status, "Upgrade successful. Please restart the camera system.");
  // One entry per file, each going up to 1.0 separately; it is not a single figure for the whole
  // package.
  EXPECT_EQ(progress, (std::vector<float>{1.0f, 1.0f}));
  for (const PackagedFile& file : files) EXPECT_EQ(FileOnBoard(file.path), file.bytes) << file.path;
  EXPECT_EQ(RequestsOf("Type_Filesystem").size(), 3u);  // 5000 bytes in two chunks, 700 in one
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:校验通过，升级中。升级过程请勿断电..."));
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:升级成功。请重启相机系统。"));
}

TEST_F(FirmwareUpdateTest, RefusedPackagesWriteNothing) {
  StartBoard();
  auto brix = NewBoard();
  ASSERT_EQ(brix->Open(), 0);
  // Only the second file's digest is wrong, yet the first file is not written either: the whole
  // package is verified before the first write.
  EXPECT_EQ(Update(*brix, Edited([](nlohmann::json& m) { m["data"]["filemd5"][1][0] = 1; })), 3);
  EXPECT_EQ(status, "Firmware verification failed.");
  EXPECT_EQ(Update(*brix, Package(Manifest(3, TwoFiles()), TwoFiles())), 3);
  EXPECT_EQ(status, "Firmware mismatch.");
  EXPECT_TRUE(RequestsOf("Type_Filesystem").empty());
  // A refusal comes before the progress list is filled, so it stays empty after both calls.
  EXPECT_TRUE(progress.empty());
}

TEST_F(FirmwareUpdateTest, AFailedWriteEndsTheUpdate) {
  // Makes the simulator refuse the second file, so that the update fails after one file has been
  // stored.
  StartBoard({"fail_file=/media/card/image.ub"});
  auto brix = NewBoard();
  const auto files = TwoFiles();
  const auto package = Package(Manifest(2, files), files);
  // The package itself passes; the first write then fails with 1, and the update hands on that
  // code and puts it into the status text.
  EXPECT_EQ(Update(*brix, package), 1);  // a closed board
  EXPECT_EQ(status, "Firmware upgrade error, error code:1");
  ASSERT_EQ(brix->Open(), 0);
  LogCapture log;
  EXPECT_EQ(Update(*brix, package), 4);
  EXPECT_EQ(status, "Firmware upgrade error, error code:4");
  EXPECT_TRUE(log.Mentions("UpdateEncryptFirmware:固件升级错误，错误码： 4"));
  // The list has two entries although this is the second Update call, so it is started afresh each
  // time. The failed file stays at 0.
  EXPECT_EQ(progress, (std::vector<float>{1.0f, 0.0f}));
  // There is no undo: the file written before the failure remains on the board, and only the
  // refused one is absent.
  EXPECT_EQ(FileOnBoard(files[0].path), files[0].bytes);
  EXPECT_TRUE(FileOnBoard(files[1].path).empty());
}

}  // namespace
}  // namespace Zelk
