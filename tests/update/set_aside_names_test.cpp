#include "update/paths/set_aside_names.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::unordered_set<std::string> setAsideOf(const std::vector<std::string>& paths) {
    std::vector<FileEntry> files;
    for (const std::string& path : paths) files.push_back(FileEntry{path, 1, "aa", path, {}});
    return setAsideNamesListed(files);
}

}  // namespace

// Only a name that is another listed name + ".old" is where the launcher
// moves that file while it is in use.
TEST(SetAsideNamesTest, OnlyTheOldNameOfAListedFile) {
    struct Case {
        std::vector<std::string> listed;
        std::unordered_set<std::string> setAside;
    };
    const Case cases[] = {
        {{"Korvale.exe", "Korvale.exe.old"}, {"Korvale.exe.old"}},
        {{"Model/x.bin.old", "Model/x.bin"}, {"Model/x.bin.old"}},      // listed before its original
        {{"Data/a.res", "data/A.RES.OLD"}, {"data/A.RES.OLD"}},         // the cleanups fold ASCII case
        {{"Data\\a.res", "Data/a.res.old"}, {"Data/a.res.old"}},        // either separator
        {{"readme.old"}, {}},                                           // no listed original
        {{"x", "x.old", "x.old.old"}, {"x.old", "x.old.old"}},          // each is the other's place
        {{"Model/x.bin", "Model/x.bin.older", "Model/x.bin-old"}, {}},  // not the suffix
        {{"Model/x.bin", "Other/x.bin.old"}, {}},                       // another folder
        {{".old", "old"}, {}},                                          // no name before the suffix
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(setAsideOf(c.listed), c.setAside) << ::testing::PrintToString(c.listed);
}
