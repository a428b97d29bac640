/*
 * Exercises the file helpers on a real file system: writing a part at an offset, atomic
 * replacement, directory creation and the reporting of errors. Each test works in its own
 * temporary directory, which the fixture creates before the test and deletes afterwards. Tests
 * therefore share no files, and a directory listing shows just what the test itself left behind.
 */
#include "base/files.h"
#include "base/ranks.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("rv_files_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that had the same process id.
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(rv::makeDirectories(dir_.string()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

// One rank writes its part at its offset into a new file or over a longer old one (cut to the
// part's end); a file that cannot be created gives its errno.
TEST_F(FilesTest, OneRankWritesItsPartAtItsOffset) {
    rv::RankComm& one = rv::processRanks();
    // The old file is longer than the 40 bytes expected later, so a missing cut would show.
    ASSERT_TRUE(rv::writeFileAtomic(path("f.raw"), std::string(100, 'x')));
    const double values[] = {1.5, -2.0, 3.25};
    // The offset counts elements, not bytes: two skipped plus three written doubles make 5 * 8 =
    // 40 bytes.
    EXPECT_EQ(one.writeParts(path("f.raw"), values, 2, 3), 0);
    const std::string bytes = rv::readFile(path("f.raw")).value();
    ASSERT_EQ(bytes.size(), 5 * sizeof(double));
    double back[5];
    std::memcpy(back, bytes.data(), sizeof back);
    // The skipped elements read as zero, so the old 'x' bytes before the part are gone too.
    EXPECT_EQ(back[0], 0.0);
    EXPECT_EQ(back[1], 0.0);
    EXPECT_EQ(back[2], 1.5);
    EXPECT_EQ(back[4], 3.25);
    EXPECT_EQ(one.writeParts(path("missing/f.raw"), values, 0, 3), ENOENT);
}

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    ASSERT_TRUE(rv::writeFileAtomic(path("a.txt"), "first"));
    ASSERT_TRUE(rv::writeFileAtomic(path("a.txt"), "second, longer"));
    EXPECT_EQ(rv::readFile(path("a.txt")).value(), "second, longer");
    // A temporary file left in this directory would appear as a second entry.
    EXPECT_EQ(rv::listDirectory(dir_.string()), std::vector<std::string>{"a.txt"});
}

TEST_F(FilesTest, UncommittedAtomicFileLeavesTargetUntouched) {
    ASSERT_TRUE(rv::writeFileAtomic(path("b.txt"), "kept"));
    {
        // The inner scope matters: the file is destroyed without a commit before the checks below
        // run.
        rv::AtomicFile file(path("b.txt"));
        ASSERT_TRUE(file.isOpen());
        file.write("lost", 4);
    }
    EXPECT_EQ(rv::readFile(path("b.txt")).value(), "kept");
    EXPECT_EQ(rv::listDirectory(dir_.string()).size(), 1u);
}

TEST_F(FilesTest, FailuresAreReportedNotHidden) {
    EXPECT_FALSE(rv::readFile(path("missing")).has_value());
    // A size of -1 can't be confused with that of a real file.
    EXPECT_EQ(rv::fileSize(path("missing")), -1);
    EXPECT_FALSE(rv::writeFileAtomic(path("no/such/folder/c.txt"), "x"));
    EXPECT_TRUE(rv::makeDirectories(path("x/y/z")));
    EXPECT_TRUE(rv::isDirectory(path("x/y/z")));
}

// A failed write names the file and the cause from errno; reading tells a missing file from
// one that cannot be read.
TEST_F(FilesTest, FailuresSayWhichFileAndWhy) {
    rv::WriteFailure failure;
    EXPECT_FALSE(rv::writeFileAtomic(path("no/such/folder/c.txt"), "x", &failure));
    // The reported path is the target the caller asked for, even though the write is atomic.
    EXPECT_EQ(failure.path, path("no/such/folder/c.txt"));
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.text(),
              "cannot write " + path("no/such/folder/c.txt") + ": No such file or directory");
    // The argument changes only the path shown; the cause stays the same.
    EXPECT_EQ(failure.text("shown/c.txt"), "cannot write shown/c.txt: No such file or directory");

    ASSERT_TRUE(rv::writeFileAtomic(path("plain"), "a file"));
    rv::WriteFailure folder;
    // A regular file stands where a parent folder is needed, hence ENOTDIR.
    EXPECT_FALSE(rv::makeDirectories(path("plain/sub"), &folder));
    EXPECT_EQ(folder.path, path("plain/sub"));
    EXPECT_EQ(folder.error, ENOTDIR);

    // Zero means the file can be read; a folder exists but gives EISDIR.
    EXPECT_EQ(rv::readError(path("plain")), 0);
    EXPECT_EQ(rv::readError(path("missing")), ENOENT);
    EXPECT_EQ(rv::readError(dir_.string()), EISDIR);
}

}  // namespace
