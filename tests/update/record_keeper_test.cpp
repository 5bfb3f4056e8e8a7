// The record keeper: the record on disk follows at the step's frequency, and
// records from many workers all arrive.
#include "update/record_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "update/install_record.h"

namespace {

class RecordKeeperTest : public ::testing::Test {
protected:
    // What the record on disk holds now (empty when there is none).
    RecordedHashes onDisk() const {
        std::int32_t version = -1;
        return readInstallRecord(file(), version);
    }
    std::filesystem::path file() const { return dir_ / "patch_manifest.json"; }
    TempDir dir_;
};

TEST_F(RecordKeeperTest, WritesAfterEveryNthRecordAndWhenAsked) {
    RecordKeeper keeper(file(), {{"old", "0"}}, 7);
    keeper.writeEvery(3);
    keeper.record("a", "1");
    keeper.record("b", "2");
    EXPECT_FALSE(std::filesystem::exists(file()));
    keeper.record("c", "3");
    EXPECT_EQ(onDisk(), (RecordedHashes{{"old", "0"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}));

    keeper.writeEvery(0);   // only when asked
    keeper.record("d", "4");
    keeper.record("e", "5");
    keeper.record("f", "6");
    EXPECT_EQ(onDisk().count("f"), 0u);
    keeper.write();
    EXPECT_EQ(onDisk().size(), 7u);
    std::int32_t version = -1;
    readInstallRecord(file(), version);
    EXPECT_EQ(version, 7);
}

TEST_F(RecordKeeperTest, RecordsFromManyWorkersAllArrive) {
    RecordKeeper keeper(file(), {}, 1);
    keeper.writeEvery(10);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&keeper, w] {
            for (int i = 0; i < 100; ++i) keeper.record(std::to_string(w) + "/" + std::to_string(i), "d");
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(keeper.hashes().size(), 400u);
    EXPECT_EQ(onDisk().size(), 400u);   // the 400th record was a 10th
}

}  // namespace
