// The record keeper: periodic writes come from its writer, coalesced by the
// interval, and what is on disk is always a whole record of files that were
// recorded.
#include "update/record/record_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/server_manifest.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "update/record/install_record.h"

namespace {

using namespace std::chrono_literals;

// Whether `condition` became true within a generous bound (the writer runs
// on its own thread).
bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class RecordKeeperTest : public ::testing::Test {
protected:
    // What the record on disk holds now (empty when there is none).
    RecordedHashes onDisk() const {
        std::int32_t version = -1;
        return readInstallRecord(file(), version);
    }
    std::filesystem::path file() const { return dir_ / "patch_manifest.json"; }
    TempDir dir_;
    FakeClock clock_;
};

TEST_F(RecordKeeperTest, OnlyWritesWhenAskedOrAtTheEndOfAStepWithoutAFrequency) {
    RecordKeeper keeper(file(), {{"old", "0"}}, 7, clock_);
    keeper.record("a", "1");
    keeper.record("b", "2");
    clock_.advanceMs(60'000);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(file()));
    keeper.write();
    EXPECT_EQ(onDisk(), (RecordedHashes{{"old", "0"}, {"a", "1"}, {"b", "2"}}));
    std::int32_t version = -1;
    readInstallRecord(file(), version);
    EXPECT_EQ(version, 7);
}

// Records over the record read at the start, in any order, some of a path
// already there or recorded twice: the text is the one the whole map gives.
TEST_F(RecordKeeperTest, LaterRecordsReplaceEarlierOnesAndTheOrderIsTheMapsOrder) {
    const RecordedHashes start{{"Data/m.res", "old m"}, {"Data/x.res", "x"}, {"Korvale.exe", "k"}};
    const FileEntry zed{.path = "zed.res", .size = 1, .sha256 = "z", .url = "zed.res"};
    const FileEntry m{.path = "Data/m.res", .size = 1, .sha256 = "new m", .url = "Data/m.res"};
    RecordKeeper keeper(file(), start, 4, clock_);
    EXPECT_EQ(keeper.atStart(), start);
    keeper.record(zed);
    keeper.record("Data/a.res", "first a");
    keeper.record(m);
    keeper.write();
    keeper.record("Data/a.res", "second a");
    keeper.record("Data/b.res", "b");
    keeper.record("Data/a.res", "third a");
    keeper.record("Data/\"q\".res", "q");
    keeper.write();
    const RecordedHashes expected{{"Data/m.res", "new m"}, {"Data/x.res", "x"},       {"Korvale.exe", "k"},
                                  {"zed.res", "z"},        {"Data/a.res", "third a"}, {"Data/b.res", "b"},
                                  {"Data/\"q\".res", "q"}};
    EXPECT_EQ(readFile(file()), installRecordText(expected, 4));
    EXPECT_EQ(keeper.atStart(), start);
}

TEST_F(RecordKeeperTest, AsksCoalesceUntilTheIntervalHasPassedAndTheLastIsNeverLost) {
    RecordKeeper keeper(file(), {{"old", "0"}}, 7, clock_, 1000ms);
    keeper.writeEvery(3);
    keeper.record("a", "1");
    keeper.record("b", "2");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(file()));
    keeper.record("c", "3");  // the first ask is served at once
    ASSERT_TRUE(eventually([&] { return onDisk().size() == 4; }));

    for (const char* path : {"d", "e", "f", "g", "h", "i"}) keeper.record(path, "4");
    clock_.advanceMs(999);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(onDisk().size(), 4u);  // two asks, but too soon
    clock_.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return onDisk().size() == 10; }));  // both in one write
}

TEST_F(RecordKeeperTest, WhatNoAskCoversIsWrittenOnceItIsAnIntervalOld) {
    RecordKeeper keeper(file(), {}, 1, clock_, 1000ms);
    keeper.writeEvery(50);
    keeper.record("a", "1");
    clock_.advanceMs(500);
    keeper.record("b", "2");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(file()));
    clock_.advanceMs(500);  // "a" is an interval old
    ASSERT_TRUE(eventually([&] { return onDisk().size() == 2; }));
}

TEST_F(RecordKeeperTest, EndingTheFrequencyWaitsForTheWriterAndWritesNoMore) {
    RecordKeeper keeper(file(), {}, 1, clock_, 1000ms);
    keeper.writeEvery(1);
    keeper.record("a", "1");
    ASSERT_TRUE(eventually([&] { return onDisk().size() == 1; }));
    keeper.record("b", "2");
    keeper.writeEvery(0);
    clock_.advanceMs(5000);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(onDisk().size(), 1u);
    // The run can now put its own text at the name without a write of the
    // keeper's coming after it.
    ASSERT_TRUE(replaceInstallRecord(file(), "{\"version\": 2, \"files\": []}"));
    std::this_thread::sleep_for(100ms);
    std::int32_t version = -1;
    EXPECT_TRUE(readInstallRecord(file(), version).empty());
    EXPECT_EQ(version, 2);
    keeper.write();
    EXPECT_EQ(onDisk().size(), 2u);
}

// Workers put a file in place and then record it, as the download steps do;
// the keeper writes as often as it may, other threads write too, and a reader
// keeps checking that the record on disk parses and lists only files that are
// in place with the recorded content; no two writes ever overlap.
TEST_F(RecordKeeperTest, UnderManyWritersTheRecordOnDiskIsAlwaysWholeAndTrue) {
    constexpr int kWorkers = 8;
    constexpr int kFilesEach = 300;
    std::atomic<int> writing{0};
    std::atomic<int> overlaps{0};
    RecordKeeper keeper(file(), {}, 3, clock_, 0ms,
                        [&](const std::filesystem::path& path, const RecordedFiles& files, std::int32_t version) {
                            if (writing.fetch_add(1) != 0) ++overlaps;
                            std::this_thread::sleep_for(1ms);
                            const bool written = writeRecordedFiles(path, files, version);
                            writing.fetch_sub(1);
                            return written;
                        });
    keeper.writeEvery(7);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> faults{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Windows may refuse to open the name while a rename replaces it,
            // and refuses the rename while the name is open: only a record
            // that could be read is judged, and it is closed at once.
            std::string text;
            {
                std::ifstream record(file(), std::ios::binary);
                if (!record) continue;
                text.assign(std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>());
                if (record.bad()) continue;
            }
            ServerManifest listed;
            std::string error;
            if (!parseManifest(text, listed, error) || listed.version != 3) ++faults;
            for (const FileEntry& entry : listed.files) {
                std::ifstream in(dir_ / entry.path, std::ios::binary);
                const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (content != entry.sha256) ++faults;
            }
            ++reads;
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kFilesEach; ++i) {
                const std::string path = "f" + std::to_string(w) + "_" + std::to_string(i);
                const std::string content = "content of " + path;
                writeFile(dir_ / path, content);
                keeper.record(path, content);
                if (i % 100 == 99) keeper.write();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    // The last records are written without a last write() of their own.
    const bool allWritten = eventually([&] { return onDisk().size() == kWorkers * kFilesEach; });
    done = true;
    reader.join();
    EXPECT_TRUE(allWritten);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
