// The CSV logger on real files: header and rows, appending, the header check,
// the shutdown row, and the parent directories it creates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/csv_logger.h"
#include "harness.h"

using harness::lines_of;
using harness::read_file;
using harness::TempDir;
using harness::write_file;

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kColumns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                           "cpu_iowait_jiffies"};
const std::string kHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,cpu_iowait_jiffies";
const char* const kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

bool is_row(const std::string& line, const std::string& event_and_fields) {
    return std::regex_match(line, std::regex(std::string(kStamp) + ",spikewatch," + event_and_fields));
}

bool open_log(TnCsvLogger& log, const std::string& path, std::string& error) {
    return log.open(path, "spikewatch", kColumns, error);
}

TEST(CsvLogger, HeaderListsTheFixedFieldsThenTheColumns) {
    TnCsvLogger log;
    log.columns = kColumns;
    EXPECT_EQ(log.header(), kHeader);
    log.columns.clear();
    EXPECT_EQ(log.header(), "timestamp,app,event");
}

TEST(CsvLogger, NewFileGetsTheHeaderThenTheRow) {
    TempDir dir;
    const std::string path = dir.file("run.csv");
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, path, error)) << error;
    EXPECT_EQ(read_file(path), kHeader + "\n") << "the header is flushed at open";
    std::time_t before = std::time(nullptr);
    log.log({"11", "22", "33", "44"}, "sample");
    std::time_t after = std::time(nullptr);

    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_TRUE(is_row(lines[1], "sample,11,22,33,44")) << lines[1];
    // The stamp is UTC and within the call.
    std::tm tm{};
    ASSERT_NE(strptime(lines[1].c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr);
    std::time_t stamp = timegm(&tm);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(CsvLogger, SecondRunAppendsWithoutASecondHeader) {
    TempDir dir;
    const std::string path = dir.file("run.csv");
    for (int run = 0; run < 2; ++run) {
        TnCsvLogger log;
        std::string error;
        ASSERT_TRUE(open_log(log, path, error)) << "run " << run << ": " << error;
        log.log({"1", "2", "3", "4"}, "sample");
        log.shutdown();
    }
    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 5u) << read_file(path);
    EXPECT_EQ(lines[0], kHeader);
    for (int i : {1, 3}) EXPECT_TRUE(is_row(lines[i], "sample,1,2,3,4")) << lines[i];
    for (int i : {2, 4}) EXPECT_TRUE(is_row(lines[i], "shutdown,,,,")) << lines[i];
}

TEST(CsvLogger, RowsHaveOneFieldPerColumnWhateverTheValues) {
    TempDir dir;
    const std::string path = dir.file("run.csv");
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, path, error)) << error;
    log.log({"7", "8"}, "sample");
    log.log({"1", "2", "3", "4", "5", "6"}, "sample");
    log.log({}, "sample");
    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(is_row(lines[1], "sample,7,8,,")) << "missing values give empty fields: " << lines[1];
    EXPECT_TRUE(is_row(lines[2], "sample,1,2,3,4")) << "extra values are dropped: " << lines[2];
    EXPECT_TRUE(is_row(lines[3], "sample,,,,")) << lines[3];
}

TEST(CsvLogger, NothingIsWrittenAfterTheShutdownRow) {
    TempDir dir;
    const std::string path = dir.file("run.csv");
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, path, error)) << error;
    log.shutdown();
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.file, nullptr);
    const std::string after_shutdown = read_file(path);
    log.log({"1", "2", "3", "4"}, "sample");
    log.shutdown();
    EXPECT_EQ(read_file(path), after_shutdown);
    auto lines = lines_of(after_shutdown);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(is_row(lines[1], "shutdown,,,,")) << lines[1];
}

TEST(CsvLogger, DestructorWritesTheShutdownRowOfAnOpenLog) {
    TempDir dir;
    const std::string path = dir.file("run.csv");
    {
        TnCsvLogger log;
        std::string error;
        ASSERT_TRUE(open_log(log, path, error)) << error;
    }
    auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(is_row(lines[1], "shutdown,,,,")) << lines[1];
}

// ---- An existing file -----------------------------------------------------

struct ExistingCase {
    const char* name;
    std::string content;  // the file before open
    bool accepted;
    std::string first_line;  // the line quoted in the refusal
    std::string kept;        // accepted: what precedes the new row
};

TEST(CsvLogger, ExistingFileIsAppendedToOnlyUnderTheSameHeader) {
    const std::string row = "2024-01-01T00:00:00Z,spikewatch,sample,1,2,3,4\n";
    const std::string short_header = "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies";
    const ExistingCase cases[] = {
        {"lf_header_and_row", kHeader + "\n" + row, true, "", kHeader + "\n" + row},
        {"crlf_header", kHeader + "\r\n" + row, true, "", kHeader + "\r\n" + row},
        {"empty_file_gets_header", "", true, "", kHeader + "\n"},
        // Without the final newline a row would be glued onto the last line.
        {"header_without_newline", kHeader, true, "", kHeader + "\n"},
        // A row torn by a full disk in an earlier run is cut off, not kept.
        {"cut_off_row", kHeader + "\n2024-01-01T00:00", true, "", kHeader + "\n"},
        {"cut_off_after_rows", kHeader + "\n" + row + row + "2024-01-01T00:00:01Z,spike", true, "",
         kHeader + "\n" + row + row},
        {"missing_last_column", short_header + "\n" + row, false, short_header, ""},
        {"other_file", "name,size\r\nx,1\n", false, "name,size", ""},
        {"blank_first_line", "\n" + kHeader + "\n", false, "", ""},
    };
    for (const ExistingCase& c : cases) {
        TempDir dir;
        const std::string path = dir.file("run.csv");
        ASSERT_TRUE(write_file(path, c.content)) << c.name;
        TnCsvLogger log;
        std::string error;
        bool ok = open_log(log, path, error);
        ASSERT_EQ(ok, c.accepted) << c.name << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, "logging file " + path + " exists with different header '" + c.first_line +
                                 "', expected '" + kHeader + "'; refusing to append/truncate")
                << c.name;
            EXPECT_EQ(read_file(path), c.content) << c.name << ": a refused file must stay byte-for-byte";
            log.log({"1", "2", "3", "4"}, "sample");
            EXPECT_EQ(read_file(path), c.content) << c.name << ": a refused log writes nothing";
            continue;
        }
        log.log({"5", "6", "7", "8"}, "sample");
        std::string text = read_file(path);
        ASSERT_EQ(text.compare(0, c.kept.size(), c.kept), 0) << c.name << ": " << text;
        EXPECT_TRUE(is_row(text.substr(c.kept.size()), "sample,5,6,7,8\n")) << c.name << ": " << text;
    }
}

TEST(CsvLogger, UnopenableFileIsReportedWithTheSystemText) {
    TempDir dir;
    const std::string path = dir.file("logs");
    fs::create_directory(path);  // a directory cannot be appended to
    TnCsvLogger log;
    std::string error;
    EXPECT_FALSE(open_log(log, path, error));
    EXPECT_EQ(error, "cannot open logging file " + path + ": Is a directory");
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.file, nullptr);
    log.shutdown();  // a failed open leaves nothing to shut down
}

// ---- Parent directories -----------------------------------------------------

// Runs each case in a fresh directory that is the working directory.
class ParentDirs : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    // Every directory below the working directory, as sorted relative paths.
    static std::vector<std::string> created() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator("."))
            if (e.is_directory()) out.push_back(fs::relative(e.path(), ".").generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir_;
    fs::path old_cwd_;
};

TEST_F(ParentDirs, EveryPrefixBeforeTheLastSlashIsCreated) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> dirs;
    };
    const Case cases[] = {
        {"nested", "a/b/c.csv", {"a", "a/b"}},
        {"no_slash", "run.csv", {}},
        {"dot_prefix_skipped", "./out/run.csv", {"out"}},
        {"double_slash", "x//y/run.csv", {"x", "x/y"}},
        {"dot_dot_inside", "p/../q/run.csv", {"p", "q"}},
        {"trailing_slash_dir", "d/", {"d"}},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        tn_create_parent_dirs(c.path);
        EXPECT_EQ(created(), c.dirs) << c.name;
    }
}

TEST_F(ParentDirs, AbsolutePathsKeepTheirLeadingSlash) {
    const std::string abs = dir_.path() + "/m/n/run.csv";
    tn_create_parent_dirs(abs);
    EXPECT_EQ(created(), (std::vector<std::string>{"m", "m/n"}));
    // The only "/" at the front: nothing to create, nothing to fail on.
    tn_create_parent_dirs("/run.csv");
    EXPECT_EQ(created(), (std::vector<std::string>{"m", "m/n"}));
}

TEST_F(ParentDirs, LoggerCreatesTheDirectoriesOfItsFile) {
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, "a/b/c.csv", error)) << error;
    log.shutdown();
    EXPECT_EQ(created(), (std::vector<std::string>{"a", "a/b"}));
    EXPECT_EQ(lines_of(read_file("a/b/c.csv")).size(), 2u);
}

// A FIFO nobody reads: open returns at once; rows are dropped until a reader
// comes, who then gets the header and the rows from that moment on.
TEST(CsvLogger, FifoWaitsForAReaderWithoutBlocking) {
    TempDir dir;
    const std::string path = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, path, error)) << error;
    log.log({"1", "2", "3", "4"}, "sample");  // nobody reads: dropped
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    log.log({"5", "6", "7", "8"}, "sample");
    log.shutdown();
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(reader);
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_TRUE(is_row(lines[1], "sample,5,6,7,8")) << lines[1];
    EXPECT_TRUE(is_row(lines[2], "shutdown,,,,")) << lines[2];
    std::string failure;
    EXPECT_FALSE(log.take_write_error(failure)) << failure;
}

// /dev/full is a device, so no header is read back; the header's write
// fails, the log closes and the cause is handed out exactly once.
TEST(CsvLogger, FailedWriteClosesTheLogAndIsHandedOutOnce) {
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, "/dev/full", error)) << error;
    std::string failure;
    ASSERT_TRUE(log.take_write_error(failure));
    EXPECT_EQ(failure, "cannot write logging file /dev/full: No space left on device");
    EXPECT_EQ(log.file, nullptr);
    log.log({"1", "2", "3", "4"}, "sample");
    log.shutdown();
    EXPECT_FALSE(log.take_write_error(failure)) << "reported twice";
}

// A full disk: rows keep going in until one does not fit; that row is cut
// off again, the failure is reported once, and the file holds the header
// and whole rows only. A later run on the freed disk appends without a
// second header and without the torn piece.
TEST(CsvLoggerFullDisk, RowIsWrittenWholeOrNotAtAll) {
    harness::SmallTmpfs disk(64 * 1024);
    if (!disk.ok()) GTEST_SKIP() << disk.why_not();
    const std::string path = disk.file("run.csv");
    {
        TnCsvLogger log;
        std::string error;
        ASSERT_TRUE(open_log(log, path, error)) << error;
        ASSERT_TRUE(disk.fill());
        // Rows of 70-odd bytes into the log's last page; one of them is cut short.
        std::string failure;
        for (int i = 0; i < 200 && log.file; ++i) log.log({"123456789", "223456789", "323456789", "4"}, "sample");
        ASSERT_TRUE(log.take_write_error(failure)) << "the disk never filled";
        EXPECT_EQ(failure, "cannot write logging file " + path + ": No space left on device");
        EXPECT_FALSE(log.take_write_error(failure)) << "reported twice";
        log.shutdown();  // closed by the failure: nothing more
    }
    const std::string text = read_file(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "a torn row was left";
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(is_row(lines[i], "sample,123456789,223456789,323456789,4")) << "line " << i << ": " << lines[i];
    fs::remove(disk.file(".filler"));
    TnCsvLogger again;
    std::string error;
    ASSERT_TRUE(open_log(again, path, error)) << error;
    again.shutdown();
    const auto after = lines_of(read_file(path));
    ASSERT_EQ(after.size(), lines.size() + 1);
    EXPECT_TRUE(is_row(after.back(), "shutdown,,,,")) << after.back();
}

// Two programs starting on the same new log at the same moment: one header
// between them, whichever comes first, and every row whole.
TEST(CsvLogger, TwoProgramsCreatingOneNewLogWriteOneHeader) {
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const std::string path = dir.file("logs/run.csv");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = fork();
            ASSERT_GE(kid, 0);
            if (kid == 0) {
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) != 0) _exit(3);  // starts when the pipe closes
                TnCsvLogger log;
                std::string error;
                if (!open_log(log, path, error)) _exit(2);
                log.log({"1", "2", "3", "4"}, "sample");
                log.shutdown();
                _exit(0);
            }
        }
        close(go[0]);
        close(go[1]);  // both start now
        for (pid_t kid : kids) {
            int status = 0;
            ASSERT_EQ(waitpid(kid, &status, 0), kid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const auto lines = lines_of(read_file(path));
        ASSERT_EQ(lines.size(), 5u) << "round " << round << ":\n" << read_file(path);
        EXPECT_EQ(lines[0], kHeader) << "round " << round;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kHeader), 1) << "round " << round;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(is_row(lines[i], "sample,1,2,3,4") || is_row(lines[i], "shutdown,,,,")) << lines[i];
    }
}

// A foreign first line is quoted in the refusal with its control bytes (and
// bytes that are no UTF-8) shown as '?', as process names are; printable
// UTF-8 stays.
TEST(CsvLogger, ForeignFirstLineIsQuotedPrintable) {
    struct Case {
        const char* name;
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"escape_and_bell", "\x1b]0;owned\x07title", "?]0;owned?title"},
        {"c1_control", "a\xc2\x9b" "31mb", "a?31mb"},
        {"lone_continuation_byte", "x\x9by", "x?y"},
        {"delete", "name\x7fsize", "name?size"},
        {"utf8_kept", "gr\xc3\xb6\xc3\x9f" "e,\xe2\x82\xac", "gr\xc3\xb6\xc3\x9f" "e,\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("run.csv");
        ASSERT_TRUE(write_file(path, c.line + "\n1,2\n"));
        TnCsvLogger log;
        std::string error;
        EXPECT_FALSE(open_log(log, path, error)) << c.name;
        EXPECT_EQ(error, "logging file " + path + " exists with different header '" + c.shown + "', expected '" +
                             kHeader + "'; refusing to append/truncate")
            << c.name;
        EXPECT_EQ(read_file(path), c.line + "\n1,2\n") << c.name;
    }
}

// A reader that stopped reading: once the FIFO is full, a row waits for
// room only so long and is then dropped, said once; the log stays open, and
// what the reader finally gets are whole lines.
TEST(CsvLogger, StalledFifoReaderCostsDroppedRowsNotAHang) {
    TempDir dir;
    const std::string path = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TnCsvLogger log;
    std::string error;
    ASSERT_TRUE(open_log(log, path, error)) << error;
    std::string failure;
    int rows = 0;
    for (; rows < 5000 && !log.take_write_error(failure); ++rows) log.log({"1", "2", "3", "4"}, "sample");
    ASSERT_LT(rows, 5000) << "the FIFO never filled";
    EXPECT_EQ(failure, "cannot write logging file " + path + ": its reader has stopped reading; rows dropped");
    log.log({"5", "6", "7", "8"}, "sample");  // dropped as well, not said again
    EXPECT_FALSE(log.take_write_error(failure)) << failure;
    EXPECT_NE(log.file, nullptr) << "a stall is no reason to give the log up";
    log.shutdown();
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(reader);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = lines_of(text);
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(is_row(lines[i], "sample,1,2,3,4")) << lines[i];
}

// Another process cuts the log while it is written: log rotation's
// copytruncate (`: > log.csv`) empties it, `truncate -s 150` cuts it inside a
// row. The next row comes after the header again, or on a line of its own
// after the torn one; whole rows follow, and a later run accepts the file.
TEST(CsvLogger, FileCutByAnotherProcessIsContinued) {
    struct Case {
        const char* name;
        off_t cut_to;        // the size another process leaves
        size_t torn_lines;   // lines after it that are no whole row or header
    } cases[] = {{"emptied", 0, 0}, {"cut inside a row", static_cast<off_t>(kHeader.size() + 1 + 20), 1}, {"cut after the header", static_cast<off_t>(kHeader.size() + 1), 0}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("log.csv");
        {
            TnCsvLogger log;
            std::string error;
            ASSERT_TRUE(open_log(log, path, error)) << error;
            for (int i = 0; i < 3; ++i) log.log({"1000", "2000", "3000", "4000"}, "sample");
            ASSERT_GT(fs::file_size(path), static_cast<uintmax_t>(c.cut_to)) << c.name;
            ASSERT_EQ(truncate(path.c_str(), c.cut_to), 0) << c.name;
            log.log({"5", "6", "7", "8"}, "sample");
            log.log({"9", "10", "11", "12"}, "sample");
            std::string failure;
            EXPECT_FALSE(log.take_write_error(failure)) << c.name << ": " << failure;
        }
        const std::string text = read_file(path);
        ASSERT_FALSE(text.empty()) << c.name;
        EXPECT_EQ(text.back(), '\n') << c.name;
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_GE(lines.size(), 4u) << c.name;
        EXPECT_EQ(lines[0], kHeader) << c.name;
        size_t torn = 0;
        for (size_t i = 1; i < lines.size(); ++i)
            if (!is_row(lines[i], "sample,\\d+,\\d+,\\d+,\\d+") && !is_row(lines[i], "shutdown,,,,")) ++torn;
        EXPECT_EQ(torn, c.torn_lines) << c.name << ":\n" << text;
        EXPECT_TRUE(is_row(lines[lines.size() - 3], "sample,5,6,7,8")) << c.name << ":\n" << text;
        EXPECT_TRUE(is_row(lines[lines.size() - 2], "sample,9,10,11,12")) << c.name;
        EXPECT_TRUE(is_row(lines.back(), "shutdown,,,,")) << c.name;
        TnCsvLogger again;
        std::string error;
        EXPECT_TRUE(open_log(again, path, error)) << c.name << ": " << error;
    }
}

// The same appender without a header (a JSON Lines log): a file that others
// cut is continued without anything before it; one cut inside a line gets the
// next line on a line of its own. An existing last line without "\n" is left
// as it is (the file's first line says nothing about whose it is) and the
// next line starts after it.
TEST(LineLog, HeaderlessFileIsContinuedAfterCutsAndForeignEnds) {
    TempDir dir;
    const std::string path = dir.file("log.jsonl");
    ASSERT_TRUE(write_file(path, "{\"old\":1}\n{\"unfinished\""));
    TnLineLog log;
    std::string error;
    ASSERT_TRUE(log.open(path, "burst log", "", error)) << error;
    log.append("{\"a\":1}\n");
    EXPECT_EQ(read_file(path), "{\"old\":1}\n{\"unfinished\"\n{\"a\":1}\n");
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    log.append("{\"b\":2}\n");
    EXPECT_EQ(read_file(path), "{\"b\":2}\n");
    ASSERT_EQ(truncate(path.c_str(), 4), 0);
    log.append("{\"c\":3}\n");
    EXPECT_EQ(read_file(path), "{\"b\"\n{\"c\":3}\n");
    log.close();
    std::string failure;
    EXPECT_FALSE(log.take_write_error(failure)) << failure;
}

// A headerless log names itself in its messages as it was told.
TEST(LineLog, MessagesNameTheLog) {
    TempDir dir;
    TnLineLog log;
    std::string error;
    EXPECT_FALSE(log.open(dir.path(), "burst log", "", error));
    EXPECT_EQ(error, "cannot open burst log " + dir.path() + ": Is a directory");
    ASSERT_TRUE(log.open("/dev/full", "burst log", "", error)) << error;
    log.append("{}\n");
    std::string failure;
    ASSERT_TRUE(log.take_write_error(failure));
    EXPECT_EQ(failure, "cannot write burst log /dev/full: No space left on device");
}

}  // namespace
