/*
 * Runs registration and unregistration of the job file type inside a temporary folder that
 * XDG_DATA_HOME points to, then compares what lies on disk with the resources in the source tree.
 * Desktop files are checked by reading them back: ParseKeyFile undoes the key file escapes, then
 * SplitExec turns the Exec value into arguments, and the two must run in that order. The quoting
 * cases skip the disk and feed the text of JobDesktopEntry straight into the same readers. The
 * Windows registry values are compared as plain lists, so no registry is touched here.
 */
#include "platform/shellreg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_test_tree.h"
#include "platform/text.h"

namespace molk::platform {
namespace {

namespace fs = std::filesystem;
using molk::testing::TempTree;

// The expected bytes are read from here at run time, so the tests need the source tree in place,
// not just the built program.
const std::string kResources = std::string(MOLK_TEST_SOURCE_DIR) + "/resources";
// This path and the next are relative to the data folder; Read and Exists put the root of the
// temporary tree in front.
constexpr const char* kPackage = "mime/packages/molk-job.xml";
constexpr const char* kDesktop = "applications/molk-job.desktop";

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike; Exists tells them apart.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv need not survive
        // the setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null means "unset", which is a different case from an empty value; the data folder table
        // tests both.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards on the same variable may nest: they are destroyed in reverse order, so the inner one
    // restores the outer one's value first.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as a pointer, not copied, so the name has to outlive the guard; the callers pass
    // literals.
    const char* name_;
    // No value means the variable was unset, so the destructor removes it again instead of leaving
    // it empty.
    std::optional<std::string> old_;
};

bool ToolOnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        // Without a colon the position is npos and substr takes all that is left, which handles
        // the last folder of the list.
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty() && access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
        // For "/usr/bin:/bin" the rest becomes "/bin", then empty, and the loop ends. The npos
        // case needs its own branch: npos + 1 wraps to 0, which would give the same rest again
        // forever.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// The job icons in the source tree, by the hicolor folder they belong in.
std::map<std::string, std::string> JobIconsOfTheSourceTree() {
    std::map<std::string, std::string> icons;
    const std::regex name("molk-job-([0-9]+)\\.png");
    for (const auto& e : fs::directory_iterator(kResources + "/icons")) {
        std::smatch m;
        // The match results point into this string, so it has to be a named variable that lives as
        // long as m is used.
        const std::string file = e.path().filename().string();
        // The whole name must match, so other files are passed over. "molk-job-48.png" gives the
        // key "icons/hicolor/48x48/mimetypes/application-x-molk-job.png".
        if (std::regex_match(file, m, name))
            icons["icons/hicolor/" + m[1].str() + "x" + m[1].str() +
                  "/mimetypes/application-x-molk-job.png"] = ReadAll(e.path());
    }
    return icons;
}

// ---- Reading a desktop file back, by the Desktop Entry rules, independently of the writer ----

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A string value: "\s", "\n", "\t", "\r" and "\\" are escapes.
std::string UnescapeValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        // An unlisted character stands for itself without its backslash; this is also how a
        // doubled backslash becomes a single one.
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Entries are filed under the latest header, or under the empty name before the first one. A key
// repeated in a group keeps its last value, and blanks around "=" are not trimmed.
KeyFile ParseKeyFile(const std::string& text) {
    KeyFile groups;
    std::string group;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack a newline; pos then ends up one past the size, which stops the
        // loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The first "=" ends the key, so later ones belong to the value: "Exec=/opt/a=b[c]/molk"
        // gives "/opt/a=b[c]/molk".
        const size_t eq = line.find('=');
        groups[group][line.substr(0, eq)] = UnescapeValue(line.substr(eq + 1));
    }
    return groups;
}

// An Exec value split into its arguments: blanks separate, double quotes group, and inside them
// a backslash escapes '"', '`', '$' and '\'. "%%" is a literal "%"; field codes stay as written.
std::vector<std::string> SplitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    // inArgument is kept apart from current so that a pair of quotes with nothing inside still
    // counts as an argument.
    bool inArgument = false, inQuotes = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
            // A backslash before any other character is not an escape and stays in the argument.
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]))
                current += exec[++i];
            else if (c == '"')
                inQuotes = false;
            else
                current += c;
        } else if (c == ' ') {
            // A run of blanks finds inArgument already false after the first, so it adds no empty
            // arguments.
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"')
                inQuotes = true;
            else
                current += c;
        }
    }
    // The last argument has no blank after it to push it.
    if (inArgument) args.push_back(current);
    for (std::string& a : args) {
        std::string plain;
        for (size_t i = 0; i < a.size(); ++i) {
            plain += a[i];
            // Skips the second half of a pair: "100%%f" becomes "100%f", while a lone "%f" passes
            // through unchanged.
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = plain;
    }
    return args;
}

// ---- In a temporary data folder ----

class ShellRegTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(tree_.ok()); }

    // Every file below the data folder with its content.
    std::map<std::string, std::string> Files() const {
        // Folders are left out, so a stray empty folder does not show up here. An error while
        // walking ends the walk early instead of throwing.
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(tree_.root(), ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                files[fs::relative(it->path(), tree_.root()).string()] = ReadAll(it->path());
        return files;
    }
    std::string Read(const std::string& relative) const { return ReadAll(tree_.Path(relative)); }
    bool Exists(const std::string& relative) const { return fs::exists(tree_.Path(relative)); }

    // Must stay above dataHome_, whose initializer reads the root. Destruction runs the other way,
    // so the variable is restored before the tree goes.
    TempTree tree_{"molk-shellreg"};
    ScopedEnv dataHome_{"XDG_DATA_HOME", tree_.root().c_str()};
};

TEST_F(ShellRegTest, RegisterWritesThePackageTheIconsAndTheDesktopFile) {
    const std::string app = "/opt/molk/bin/molk";
    ASSERT_TRUE(RegisterJobFileType(app));

    // The package is the one the install puts in place, byte for byte.
    EXPECT_EQ(Read(kPackage), ReadAll(kResources + "/molk-job.xml"));
    const std::string package = Read(kPackage);
    // Equality with the source file says nothing about what that file holds, so its key parts are
    // checked as well.
    for (const char* part : {"type=\"application/x-molk-job\"", "<glob pattern=\"*.molk\"/>",
                             "<glob pattern=\"*.mlk\"/>", "<comment>MOLK job</comment>",
                             "<comment xml:lang=\"ja\">MOLK 作業内容</comment>"})
        EXPECT_NE(package.find(part), std::string::npos) << part;

    const std::map<std::string, std::string> icons = JobIconsOfTheSourceTree();
    // With no icons found, the loop below would pass without checking anything.
    ASSERT_FALSE(icons.empty());
    for (const auto& [path, bytes] : icons) EXPECT_EQ(Read(path), bytes) << path;

    const KeyFile desktop = ParseKeyFile(Read(kDesktop));
    // Fatal, because at() on a missing group would throw; the edit group below is guarded the same
    // way.
    ASSERT_EQ(desktop.count("Desktop Entry"), 1u);
    const auto& entry = desktop.at("Desktop Entry");
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("MimeType"), "application/x-molk-job;");
    EXPECT_EQ(entry.at("Actions"), "edit;");
    // Compared as arguments, so this test does not depend on how the path is quoted; the quoting
    // tests cover the spelling.
    EXPECT_EQ(SplitExec(entry.at("Exec")), (std::vector<std::string>{app, "/run", "%f"}));
    ASSERT_EQ(desktop.count("Desktop Action edit"), 1u);
    const auto& edit = desktop.at("Desktop Action edit");
    EXPECT_FALSE(edit.at("Name").empty());
    EXPECT_EQ(SplitExec(edit.at("Exec")), (std::vector<std::string>{app, "%f"}));
}

TEST_F(ShellRegTest, TheMimeDatabaseTakesThePackage) {
    // The database files read below are produced by this tool, so without it there is nothing to
    // check.
    if (!ToolOnPath("update-mime-database")) GTEST_SKIP() << "no update-mime-database";
    ASSERT_TRUE(RegisterJobFileType("/opt/molk/bin/molk"));
    const std::string globs = Read("mime/globs2");
    // Lines of globs2 begin with a weight, which the search leaves out.
    EXPECT_NE(globs.find("application/x-molk-job:*.molk"), std::string::npos) << globs;
    EXPECT_NE(globs.find("application/x-molk-job:*.mlk"), std::string::npos) << globs;
    EXPECT_TRUE(Exists("mime/application/x-molk-job.xml"));
    EXPECT_NE(Read("mime/icons").find("application/x-molk-job:application-x-molk-job"),
              std::string::npos)
        << Read("mime/icons");

    ASSERT_TRUE(UnregisterJobFileType());
    // Deleting the package alone would leave the old entries here, so this shows that
    // unregistering refreshes the database too.
    EXPECT_EQ(Read("mime/globs2").find("x-molk-job"), std::string::npos);
    EXPECT_FALSE(Exists("mime/application/x-molk-job.xml"));
}

TEST_F(ShellRegTest, RegisteringTwiceWritesTheSameFiles) {
    ASSERT_TRUE(RegisterJobFileType("/home/user/molk folder/molk"));
    const auto first = Files();
    ASSERT_TRUE(RegisterJobFileType("/home/user/molk folder/molk"));
    EXPECT_EQ(Files(), first);  // nothing added, nothing left over from the replacement
}

TEST_F(ShellRegTest, UnregisterRemovesExactlyItsOwnFiles) {
    // Neighbours in every folder the registration writes to.
    const std::map<std::string, std::string> foreign = {
        {"mime/packages/other.xml",
         "<?xml version=\"1.0\"?>\n<mime-info "
         "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "<mime-type type=\"application/x-other\"><glob pattern=\"*.other\"/></mime-type>\n"
         "</mime-info>\n"},
        {"applications/other.desktop", "[Desktop Entry]\nType=Application\nName=o\nExec=o\n"},
        {"applications/molk-job.desktop.orig", "kept"},
        {"icons/hicolor/48x48/mimetypes/application-x-other.png", "png"},
    };
    for (const auto& [path, content] : foreign) tree_.WriteFile(path, content);
    // Taken after the neighbours are written, so they count as present before.
    const auto before = Files();

    ASSERT_TRUE(RegisterJobFileType("/opt/molk/bin/molk"));
    // If registration had written nothing, the checks for removal below would pass for the wrong
    // reason.
    ASSERT_TRUE(Exists(kPackage));
    ASSERT_TRUE(Exists(kDesktop));
    ASSERT_TRUE(UnregisterJobFileType());

    EXPECT_FALSE(Exists(kPackage));
    EXPECT_FALSE(Exists(kDesktop));
    for (const auto& [path, bytes] : JobIconsOfTheSourceTree()) EXPECT_FALSE(Exists(path)) << path;
    for (const auto& [path, content] : foreign) EXPECT_EQ(Read(path), content) << path;
    // What is left is what was there before, plus the refreshed databases of the tools.
    for (const auto& [path, content] : Files()) {
        if (before.count(path)) continue;
        // rfind with position 0 is a prefix test. A new "mime/globs2" is accepted, while the next
        // line rejects anything new under "mime/packages/", where a leftover package would be.
        EXPECT_TRUE(path == "applications/mimeinfo.cache" || path.rfind("mime/", 0) == 0) << path;
        EXPECT_EQ(path.rfind("mime/packages/", 0), std::string::npos) << path;
    }
}

TEST_F(ShellRegTest, UnregisterWithNothingRegisteredDoesNothing) {
    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_TRUE(Files().empty());
    // Files lists no folders, so emptiness of the root is checked separately.
    EXPECT_TRUE(fs::is_empty(tree_.root()));  // no folders made, no database refreshed

    // Overrides the fixture's value until the test ends. Checking the topmost missing part, "not",
    // shows that no parent folder was created on the way.
    ScopedEnv missing("XDG_DATA_HOME", tree_.Path("not/there").c_str());
    EXPECT_TRUE(UnregisterJobFileType());
    EXPECT_FALSE(Exists("not"));
}

TEST_F(ShellRegTest, APathWithBlanksIsQuotedInBothCommands) {
    const std::string app = "/home/user/My Programs/molk";
    ASSERT_TRUE(RegisterJobFileType(app));
    const std::string text = Read(kDesktop);
    // The newline in the searched text pins the end of the line, so nothing may follow the field
    // code.
    EXPECT_NE(text.find("Exec=\"/home/user/My Programs/molk\" /run %f\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Exec=\"/home/user/My Programs/molk\" %f\n"), std::string::npos) << text;
}

TEST_F(ShellRegTest, AStepThatFailsStopsTheRegistrationSilently) {
    // A plain file of this name makes it impossible to create "mime/packages" below it.
    tree_.WriteFile("mime", "a file where the folder belongs");
    EXPECT_FALSE(RegisterJobFileType("/opt/molk/bin/molk"));
    EXPECT_FALSE(Exists(kDesktop));  // the step after the failing one was not taken
    // Together with the check above this fixes the order: icons, then the package, then the
    // desktop file. Icons already written stay after the failure.
    for (const auto& [path, bytes] : JobIconsOfTheSourceTree()) EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(ShellRegTest, APathADesktopFileCannotHoldIsRefusedWithoutWriting) {
    // A raw byte of a name that is not UTF-8 comes into the engine escaped; it has no UTF-8 form.
    EXPECT_FALSE(RegisterJobFileType(NativeToAnsi("/opt/m\xFFolk/molk")));
    // The bell character is valid UTF-8 but has no key file escape, unlike the tab and newline in
    // the quoting cases.
    EXPECT_FALSE(RegisterJobFileType(NativeToAnsi("/opt/bell\a/molk")));
    EXPECT_FALSE(RegisterJobFileType(""));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ShellRegTest, AJapanesePathIsWrittenAsUtf8) {
    const std::string native = "/home/ユーザー/molk";
    // The path goes in converted by NativeToAnsi and is expected back in its native UTF-8 form.
    ASSERT_TRUE(RegisterJobFileType(NativeToAnsi(native)));
    const KeyFile desktop = ParseKeyFile(Read(kDesktop));
    EXPECT_EQ(SplitExec(desktop.at("Desktop Entry").at("Exec")),
              (std::vector<std::string>{native, "/run", "%f"}));
}

// ---- Exec quoting: every path comes back as the first argument of both commands ----

struct ExecCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the list.
    const char* name;
    const char* path;
    const char* runLine;  // the written Exec line of the run command, where it shows a rule
};

class ExecQuotingTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuotingTest, ThePathReadsBackWhole) {
    const ExecCase& c = GetParam();
    // The path is passed as plain UTF-8, without the NativeToAnsi step that RegisterJobFileType
    // gets.
    const std::string text = JobDesktopEntry(c.path);
    const KeyFile desktop = ParseKeyFile(text);
    EXPECT_EQ(SplitExec(desktop.at("Desktop Entry").at("Exec")),
              (std::vector<std::string>{c.path, "/run", "%f"}))
        << text;
    EXPECT_EQ(SplitExec(desktop.at("Desktop Action edit").at("Exec")),
              (std::vector<std::string>{c.path, "%f"}))
        << text;
    // Reading back accepts several spellings of one path, such as needless quotes; the exact line
    // pins the one that is written.
    if (c.runLine) {
        EXPECT_NE(text.find(std::string(c.runLine) + "\n"), std::string::npos) << text;
    }
}

// The expected lines carry up to three layers of escaping. In "Backslash" the path has one
// backslash; Exec quoting makes it two, the key file doubles that to four, and the C++ literal
// shows eight.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuotingTest,
    ::testing::Values(
        // Plain paths stay as they are.
        ExecCase{"Plain", "/opt/molk/bin/molk", "Exec=/opt/molk/bin/molk /run %f"},
        ExecCase{"Japanese", "/opt/日本語/molk", "Exec=/opt/日本語/molk /run %f"},
        ExecCase{"EqualsAndBrackets", "/opt/a=b[c]/molk", "Exec=/opt/a=b[c]/molk /run %f"},
        // Reserved characters put the path in quotes.
        ExecCase{"Blank", "/home/a b/molk", "Exec=\"/home/a b/molk\" /run %f"},
        ExecCase{"Apostrophe", "/tmp/it's/molk", "Exec=\"/tmp/it's/molk\" /run %f"},
        ExecCase{"ShellCharacters", "/x/~u;&|<>*?#()/molk",
                 "Exec=\"/x/~u;&|<>*?#()/molk\" /run %f"},
        // Inside quotes '"', '`' and '$' take a backslash; the key file doubles every backslash.
        ExecCase{"DoubleQuote", "/x/\"q\"/molk", "Exec=\"/x/\\\\\"q\\\\\"/molk\" /run %f"},
        ExecCase{"Dollar", "/x/$HOME/molk", "Exec=\"/x/\\\\$HOME/molk\" /run %f"},
        ExecCase{"Backtick", "/x/`id`/molk", "Exec=\"/x/\\\\`id\\\\`/molk\" /run %f"},
        ExecCase{"Backslash", "/x/back\\slash/molk", "Exec=\"/x/back\\\\\\\\slash/molk\" /run %f"},
        // A percent sign is doubled, so that "%f" in a name is no field code.
        ExecCase{"Percent", "/x/100%f/molk", "Exec=/x/100%%f/molk /run %f"},
        ExecCase{"PercentQuoted", "/x/100 %/molk", "Exec=\"/x/100 %%/molk\" /run %f"},
        // Line-breaking characters become the key file's escapes.
        ExecCase{"Tab", "/x/a\tb/molk", "Exec=\"/x/a\\tb/molk\" /run %f"},
        ExecCase{"Newline", "/x/a\nb/molk", "Exec=\"/x/a\\nb/molk\" /run %f"},
        ExecCase{"LeadingBlank", " /molk", "Exec=\" /molk\" /run %f"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The data folder ----

TEST(ShellRegDataFolder, FollowsTheBaseDirectoryRules) {
    // A null xdg leaves the variable unset. The absolute row also sets HOME, which shows that
    // XDG_DATA_HOME wins over it.
    struct {
        const char* xdg;
        const char* home;
        const char* expected;
    } rows[] = {
        {"/data/home", "/home/u", "/data/home"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/path", "/home/u", "/home/u/.local/share"},  // relative: ignored
    };
    for (const auto& row : rows) {
        // Both guards end with each pass, so no row sees the settings of the one before.
        ScopedEnv xdg("XDG_DATA_HOME", row.xdg);
        ScopedEnv home("HOME", row.home);
        EXPECT_EQ(UserDataFolder(), row.expected) << (row.xdg ? row.xdg : "(unset)");
    }
}

// ---- The Windows form, as data ----

TEST(ShellRegWindows, TheEightValuesInTheirOrder) {
    // The literals are UTF-8, while the registry functions take and return ANSI strings, hence the
    // conversions here and in the expected values.
    const std::string app = Utf8ToAnsi("C:\\Program Files\\ツール\\molk.exe");
    const std::vector<RegistryValue> values = JobFileTypeRegistryValues(app);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {".mlk", "molk.cmd"},
        {".molk", "molk.cmd"},
        {"molk.cmd", Utf8ToAnsi("MOLK 作業内容")},
        {"molk.cmd\\DefaultIcon", app + ",1"},
        {"molk.cmd\\shell\\open", Utf8ToAnsi("実行(&O)")},
        {"molk.cmd\\shell\\open\\command", "\"" + app + "\" /run \"%1\""},
        {"molk.cmd\\shell\\edit", Utf8ToAnsi("作業内容の編集(&E)")},
        {"molk.cmd\\shell\\edit\\command", "\"" + app + "\" \"%1\""},
    };
    // Fatal, because the loop indexes both lists by the expected size.
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i].key, expected[i].first) << i;
        EXPECT_EQ(values[i].value, expected[i].second) << i;
    }
    // The other five keys lie below "molk.cmd", so these three top keys cover everything that is
    // registered.
    EXPECT_EQ(JobFileTypeRegistryKeys(), (std::vector<std::string>{".mlk", ".molk", "molk.cmd"}));
}

TEST(ShellRegWindows, TheRunCommandKeepsAPathWithBlanksWhole) {
    const std::string app = "C:\\Program Files\\MOLK\\molk.exe";
    const std::vector<RegistryValue> values = JobFileTypeRegistryValues(app);
    // Positions 5 and 7 are the open and edit commands in the order the test above fixes; a change
    // of that order has to be made here too.
    EXPECT_EQ(values[5].value, "\"C:\\Program Files\\MOLK\\molk.exe\" /run \"%1\"");
    EXPECT_EQ(values[7].value, "\"C:\\Program Files\\MOLK\\molk.exe\" \"%1\"");
}

}  // namespace
}  // namespace molk::platform
