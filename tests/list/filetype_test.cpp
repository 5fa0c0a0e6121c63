/*
 * Drives the file type manager against an in-memory registry and image list, and checks the
 * display name, sort key, icon position and registry reads that a file name leads to. World fills
 * the registry before it loads the standard types, because loading depends on the stock icon
 * locations; with the three present, their images take positions 0 to 2 and the first type with an
 * icon of its own gets 3. Lookup tests start from a fresh manager, since a type stays stored after
 * its first lookup and would hide later reads. The suites at the end check icon locations,
 * upper-casing and sort keys without a World.
 */
#include "list/filetype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/memory_registry.h"
#include "platform/text.h"

namespace molk {
namespace {

// "\375" and "\376" are the bytes 0xFD and 0xFE, written in octal so that a letter may follow.

constexpr RegistryRoot kHKCR = RegistryRoot::ClassesRoot;
constexpr RegistryRoot kHKLM = RegistryRoot::LocalMachine;

// The literals here are UTF-8, while the manager works on ANSI bytes, so both registry contents
// and expected names pass through this conversion.
std::string A(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// Turns ANSI bytes back into UTF-8, so that a failed comparison prints readable text instead of
// escaped bytes.
std::string Printable(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

// A registry with one extension for each way a lookup can go.
void FillRegistry(MemoryRegistry& r, bool shellIcons = true) {
    if (shellIcons) {
        // These three values give the stock images positions 0, 1 and 2, on which the expected
        // positions of the lookup cases rest.
        r.SetValue(kHKLM, kShellIconsKey, "0", "shell32.dll,0");
        r.SetValue(kHKLM, kShellIconsKey, "2", "shell32.dll,2");
        r.SetValue(kHKLM, kShellIconsKey, "3", "shell32.dll,3");
    }
    // Lists the icon indexes that each file can deliver. "missing.dll" is left out on purpose, so
    // the location registered for .gone names a file without icons.
    r.AddIconFile("shell32.dll", {0, 2, 3});
    r.AddIconFile("icons.dll", {0, 1, 2, 3, -7});
    r.SetDefault(kHKCR, "exefile", A("プログラム"));
    r.SetDefault(kHKCR, "exefile\\DefaultIcon", "%1");
    r.SetDefault(kHKCR, ".exe", "exefile");

    // Registers an extension, its identifier and, where given, a display name and an icon
    // location. A null name and a null icon each stand for a missing registry value.
    auto type = [&r](const char* ext, const char* id, const char* name, const char* icon) {
        r.SetDefault(kHKCR, ext, id);
        if (name != nullptr) {
            r.SetDefault(kHKCR, id, A(name));
        } else {
            // Creates the key without a default value. That differs from .ghost below, whose
            // identifier has no key.
            r.AddKey(kHKCR, id);
        }
        if (icon != nullptr) r.SetDefault(kHKCR, std::string(id) + "\\DefaultIcon", icon);
    };
    type(".txt", "txtfile", "テキスト ドキュメント", "icons.dll,1");
    type(".gz", "gzfile", "GZ アーカイブ", nullptr);
    type(".nodisp", "nodispfile", nullptr, "icons.dll,2");
    type(".self", "selffile", "自己アイコン", "%1");
    type(".lnk", "lnkfile", "ショートカット", "icons.dll,3");
    // The icon registered for lnkfile could be extracted, so the expected position 0 shows that
    // this key alone stops the icon lookup.
    r.AddKey(kHKCR, "lnkfile\\IsShortcut");
    type(".ocx", "ocxfile", "コントロール", nullptr);
    // The icon takes two steps: ocxfile has no DefaultIcon, its CLSID value gives "{0001}", and
    // the key of that class gives "icons.dll,-7".
    r.SetDefault(kHKCR, "ocxfile\\CLSID", "{0001}");
    r.SetDefault(kHKCR, "CLSID\\{0001}\\DefaultIcon", "icons.dll,-7");
    type(".neg", "negfile", "負の番号", "icons.dll,-7");
    type(".bare", "barefile", "番号なし", "icons.dll");
    type(".gone", "gonefile", "失われたアイコン", "missing.dll,0");
    r.SetDefault(kHKCR, ".ghost", "ghostfile");  // its identifier's key is missing
    type(".long", "longfile", nullptr, nullptr);
    // Overwrites the default value directly with a plain ASCII name. 260 bytes leave no room for a
    // terminating null in a 260-byte buffer; the 259 bytes of fitsfile below just do.
    r.SetDefault(kHKCR, "longfile", std::string(260, 'L'));
    type(".fits", "fitsfile", nullptr, nullptr);
    r.SetDefault(kHKCR, "fitsfile", std::string(259, 'F'));
    r.SetDefault(kHKCR, ".longicon", "longiconfile");
    r.SetDefault(kHKCR, "longiconfile", A("長い場所"));
    // 249 bytes of padding and the 11 of "icons.dll,1" make 260, one more than fits beside the
    // terminating null.
    r.SetDefault(kHKCR, "longiconfile\\DefaultIcon", std::string(249, 'p') + "icons.dll,1");
    type(".jpg", "jpegfile", "JPEG イメージ", "icons.dll,0");
    // Shares the identifier of .jpg, so the second call only writes the same name and icon again;
    // the two extensions remain separate keys.
    type(".jpeg", "jpegfile", "JPEG イメージ", "icons.dll,0");
}

struct World {
    explicit World(bool shellIcons = true) {
        // The members are already constructed when this body runs. The registry has to be filled
        // first, or loading the standard types would find neither stock icons nor the name of
        // exefile.
        FillRegistry(registry, shellIcons);
        types.LoadStandardTypes(&images);
    }
    // Declared before the manager, which is constructed with a reference to it; the members are
    // initialised in this order.
    MemoryRegistry registry;
    MemoryImageList images;
    FileTypeManager types{registry};
};

// ---- One lookup in a fresh manager

struct LookupCase {
    const char* what;
    std::string fileName;
    std::string name;       // expected display name
    int icon;               // expected image position
    const char* iconLabel;  // the image at that position
    // False where the answer comes from a standard type already stored, such as "setup.exe" or a
    // name without an extension.
    bool readsRegistry;
    // GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
    // bytes of the struct.
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }
};

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, GivesNameAndIcon) {
    const LookupCase& c = GetParam();
    World w;
    // Taken after World is built, so that reads made while loading the standard types do not count
    // for this lookup.
    const int readsBefore = w.registry.Reads();
    const FileType* t = w.types.GetFileType(c.fileName);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Printable(t->name), Printable(c.name));
    EXPECT_EQ(t->sortKey, SortKeyOf(c.name));
    EXPECT_EQ(t->icon, c.icon);
    // A new image only for a type with an icon of its own, always at the end.
    const int ownImages = c.icon >= 3 ? 1 : 0;
    // Must hold before labels is indexed below: position 3 needs a fourth image.
    ASSERT_EQ(w.images.Count(), 3 + ownImages);
    EXPECT_EQ(w.types.IconCount(), w.images.Count());
    EXPECT_EQ(w.images.labels[c.icon], c.iconLabel);
    EXPECT_EQ(w.registry.Reads() > readsBefore, c.readsRegistry);
}

// Positions 0, 1 and 2 mean the plain file, program and folder images, and 3 the first image added
// by a lookup. An unregistered extension makes its name from its upper-cased letters: "data.xyz"
// gives "XYZ" and the word for file. In the double-byte case 0x61 belongs to the character begun
// by 0x83 and stays, while the z after it becomes Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(
        // ---- where the extension is
        LookupCase{"no dot", "Makefile", A("ファイル"), 0, "shell32.dll,0", false},
        LookupCase{"ending with a dot", "name.", A("ファイル"), 0, "shell32.dll,0", false},
        LookupCase{"several dots: the last one counts", "a.txt.gz", A("GZ アーカイブ"), 0,
                   "shell32.dll,0", true},
        LookupCase{"dot first", ".txt", A("テキスト ドキュメント"), 3, "icons.dll,1", true},
        // ---- standard types
        LookupCase{"EXE", "setup.exe", A("プログラム"), 1, "shell32.dll,2", false},
        LookupCase{"EXE in capitals", "SETUP.EXE", A("プログラム"), 1, "shell32.dll,2", false},
        LookupCase{"EXE in mixed case", "setup.eXe", A("プログラム"), 1, "shell32.dll,2", false},
        LookupCase{"folder record", ".*", "", 2, "shell32.dll,3", false},
        // ---- the registry's answers
        LookupCase{"registered", "memo.txt", A("テキスト ドキュメント"), 3, "icons.dll,1", true},
        LookupCase{"registered, read in the file's case", "MEMO.TXT", A("テキスト ドキュメント"), 3,
                   "icons.dll,1", true},
        LookupCase{"unknown", "data.xyz", A("XYZ ファイル"), 0, "shell32.dll,0", true},
        LookupCase{"unknown double-byte extension keeps its trail bytes", "a.\x83\x61z",
                   "\x83\x61Z" + A(" ファイル"), 0, "shell32.dll,0", true},
        LookupCase{"identifier without display name keeps its icon", "a.nodisp",
                   A("NODISP ファイル"), 3, "icons.dll,2", true},
        LookupCase{"identifier whose key is missing", "a.ghost", A("GHOST ファイル"), 0,
                   "shell32.dll,0", true},
        LookupCase{"DefaultIcon %1", "a.self", A("自己アイコン"), 0, "shell32.dll,0", true},
        LookupCase{"shortcut: no icon looked for", "a.lnk", A("ショートカット"), 0, "shell32.dll,0",
                   true},
        LookupCase{"icon of the class identifier", "a.ocx", A("コントロール"), 3, "icons.dll,-7",
                   true},
        LookupCase{"negative index: resource identifier", "a.neg", A("負の番号"), 3, "icons.dll,-7",
                   true},
        LookupCase{"no comma: index 0", "a.bare", A("番号なし"), 3, "icons.dll,0", true},
        LookupCase{"icon file without that icon", "a.gone", A("失われたアイコン"), 0,
                   "shell32.dll,0", true},
        // ---- the 260-byte buffer
        LookupCase{"display name of 260 bytes counts as missing", "a.long", A("LONG ファイル"), 0,
                   "shell32.dll,0", true},
        LookupCase{"display name of 259 bytes fits", "a.fits", std::string(259, 'F'), 0,
                   "shell32.dll,0", true},
        LookupCase{"icon location of 260 bytes counts as missing", "a.longicon", A("長い場所"), 0,
                   "shell32.dll,0", true}));

// ---- Several names in one manager: the registry is read once per extension

struct SequenceCase {
    const char* what;
    std::vector<std::string> fileNames;  // all of one extension in different letter case
    friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.what; }
};

class CaseVariants : public testing::TestWithParam<SequenceCase> {};

TEST_P(CaseVariants, GiveOneTypeReadOnce) {
    const SequenceCase& c = GetParam();
    World w;
    const int readsBefore = w.registry.Reads();
    const FileType* first = w.types.GetFileType(c.fileNames.front());
    const int readsOfFirst = w.registry.Reads() - readsBefore;
    // Without a read here, the later check that nothing is read again would prove nothing.
    EXPECT_GT(readsOfFirst, 0);
    // Counted after the first lookup, because that one may add an image, as .txt does.
    const int images = w.images.Count();
    for (const std::string& name : c.fileNames) {
        // Compares addresses, not contents: the variants must share one stored record. The loop
        // starts with the first name again, so an identical spelling is covered too.
        EXPECT_EQ(w.types.GetFileType(name), first) << Printable(name);
    }
    EXPECT_EQ(w.registry.Reads() - readsBefore, readsOfFirst) << "read again";
    EXPECT_EQ(w.images.Count(), images);
}

// Both orders of letter case are tried, because the first name decides how the key is stored. The
// extensions of 300 letters must also resolve to one record, although they exceed the key buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseVariants,
    testing::Values(
        SequenceCase{"registered, lower case first", {"a.txt", "b.TXT", "c.Txt", "d.txt"}},
        SequenceCase{"registered, upper case first", {"a.TXT", "b.txt", "c.tXt"}},
        SequenceCase{"unknown", {"a.xyz", "b.XYZ", "c.Xyz"}},
        SequenceCase{"letters after a double-byte character", {"a.\x83\x61z", "b.\x83\x61Z"}},
        // Upper-casing changes the letter after 0xFD, which the trie keeps apart (it takes 0xFD
        // for a lead byte): the type is stored under the upper-cased key as well.
        SequenceCase{"letter after 0xFD, lower case first", {"a.\375a", "b.\375A", "c.\375a"}},
        SequenceCase{"extension longer than the key buffer",
                     {"a." + std::string(300, 'q'), "b." + std::string(300, 'Q')}},
        SequenceCase{"letter after 0xFD, upper case first", {"a.\375A", "b.\375a"}}));

// The two extensions differ only in the second byte, 0x61 against 0x41. Alone these bytes are a
// and A, but after 0x83 they are halves of different characters, so folding them together would
// give one file the type of another.
TEST(FileTypeManager, TrailBytesMakeDifferentExtensions) {
    World w;
    const FileType* lower = w.types.GetFileType("a.\x83\x61");
    // Taken between the two lookups: more reads afterwards show that the second extension was
    // looked up itself and not found under the first.
    const int reads = w.registry.Reads();
    const FileType* upper = w.types.GetFileType("a.\x83\x41");
    EXPECT_NE(lower, upper);
    EXPECT_GT(w.registry.Reads(), reads);
    EXPECT_EQ(Printable(upper->name), Printable("\x83\x41" + A(" ファイル")));
}

TEST(FileTypeManager, StoredKeyKeepsTheCaseOfTheFirstName) {
    World w;
    // The length of the log before the lookup is the index of the first entry that the lookup
    // adds.
    const size_t readsBefore = w.registry.ReadLog().size();
    const FileType* t = w.types.GetFileType("a.\375a");
    // Stored as the file name had it, and as it is looked up; read in the file's case.
    EXPECT_EQ(w.types.Find("\375a"), t);
    EXPECT_EQ(w.types.Find("\375A"), t);
    // Guards the index on the next line. That entry is the extension with its dot, its letter
    // still in lower case.
    ASSERT_GT(w.registry.ReadLog().size(), readsBefore);
    EXPECT_EQ(w.registry.ReadLog()[readsBefore], ".\375a");
}

TEST(FileTypeManager, SharedIdentifierGivesTwoTypesAndTwoIcons) {
    World w;
    const FileType* jpg = w.types.GetFileType("a.jpg");
    const FileType* jpeg = w.types.GetFileType("a.jpeg");
    EXPECT_NE(jpg, jpeg);
    EXPECT_EQ(jpg->name, jpeg->name);
    // Positions follow the order of the first lookups. The same location is extracted twice, so
    // .jpg gets 3 and .jpeg 4, and the list ends with two equal labels.
    EXPECT_EQ(jpg->icon, 3);
    EXPECT_EQ(jpeg->icon, 4);
    EXPECT_EQ(w.images.labels,
              (std::vector<std::string>{"shell32.dll,0", "shell32.dll,2", "shell32.dll,3",
                                        "icons.dll,0", "icons.dll,0"}));
}

// ---- Standard types

struct StandardCase {
    const char* what;
    // The key can exist without values, a case of its own beside the missing key.
    bool shellIcons;
    std::vector<std::string> stock;  // the "Shell Icons" values present, as "name=location"
    bool exefile;
    std::string applicationName;
    // Position 0 also stands for an icon that could not be had, so several of these may be 0
    // together.
    int fileIcon, exeIcon, folderIcon;
    std::vector<std::string> images;
    friend void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.what; }
};

class StandardTypes : public testing::TestWithParam<StandardCase> {};

TEST_P(StandardTypes, TakeTheFirstImages) {
    const StandardCase& c = GetParam();
    MemoryRegistry registry;
    // Index 9 is absent, which lets one case name a location whose extraction fails.
    registry.AddIconFile("shell32.dll", {0, 2, 3});
    if (c.shellIcons) registry.AddKey(kHKLM, kShellIconsKey);
    for (const std::string& v : c.stock) {
        // Splits "2=shell32.dll,2" into the value name "2" and the location after the sign.
        const size_t eq = v.find('=');
        registry.SetValue(kHKLM, kShellIconsKey, v.substr(0, eq), v.substr(eq + 1));
    }
    if (c.exefile) registry.SetDefault(kHKCR, "exefile", A("プログラム"));
    MemoryImageList images;
    FileTypeManager types(registry);
    types.LoadStandardTypes(&images);

    // Keys carry no dot: the empty key is the type of names without an extension, and "*" is the
    // record that ".*" leads to.
    const FileType* file = types.Find("");
    const FileType* exe = types.Find("EXE");
    const FileType* folder = types.Find("*");
    // Stops the test here if a record is missing, since the checks below dereference the three
    // pointers.
    ASSERT_TRUE(file && exe && folder);
    EXPECT_EQ(Printable(file->name), "ファイル");
    EXPECT_EQ(Printable(exe->name), Printable(c.applicationName));
    EXPECT_EQ(folder->name, "");
    EXPECT_EQ(file->sortKey, SortKeyOf(file->name));
    EXPECT_EQ(exe->sortKey, SortKeyOf(exe->name));
    EXPECT_EQ(folder->sortKey, 0u);
    EXPECT_EQ(file->icon, c.fileIcon);
    EXPECT_EQ(exe->icon, c.exeIcon);
    EXPECT_EQ(folder->icon, c.folderIcon);
    EXPECT_EQ(images.labels, c.images);
    EXPECT_EQ(types.IconCount(), images.Count());
    // A lower-case key finds the record stored as "EXE", so letter case makes no second type.
    EXPECT_EQ(types.Find("exe"), exe);
}

const std::vector<std::string> kAllStock = {"0=shell32.dll,0", "2=shell32.dll,2",
                                            "3=shell32.dll,3"};

// Images are appended in the order file, program, folder, and a missing one leaves no gap. If
// index 9 cannot be extracted, the folder moves up to position 1 and the program falls back to 0.
// In the last case 247 bytes of padding and the 13 of "shell32.dll,0" make 260, so the program's
// image comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandardTypes,
    testing::Values(
        StandardCase{"all stock icons: positions 0, 1, 2",
                     true,
                     kAllStock,
                     true,
                     A("プログラム"),
                     0,
                     1,
                     2,
                     {"shell32.dll,0", "shell32.dll,2", "shell32.dll,3"}},
        StandardCase{
            "no Shell Icons key: no images", false, {}, true, A("プログラム"), 0, 0, 0, {}},
        StandardCase{"key without values", true, {}, true, A("プログラム"), 0, 0, 0, {}},
        StandardCase{"no exefile: the built-in name",
                     true,
                     kAllStock,
                     false,
                     A("アプリケーション"),
                     0,
                     1,
                     2,
                     {"shell32.dll,0", "shell32.dll,2", "shell32.dll,3"}},
        StandardCase{"only the folder icon: it takes position 0",
                     true,
                     {"3=shell32.dll,3"},
                     true,
                     A("プログラム"),
                     0,
                     0,
                     0,
                     {"shell32.dll,3"}},
        StandardCase{"an icon the file lacks appends nothing",
                     true,
                     {"0=shell32.dll,0", "2=shell32.dll,9", "3=shell32.dll,3"},
                     true,
                     A("プログラム"),
                     0,
                     0,
                     1,
                     {"shell32.dll,0", "shell32.dll,3"}},
        StandardCase{"a value of 260 bytes counts as missing",
                     true,
                     {"0=" + std::string(247, 'p') + "shell32.dll,0", "2=shell32.dll,2"},
                     true,
                     A("プログラム"),
                     0,
                     0,
                     0,
                     {"shell32.dll,2"}}));

TEST(FileTypeManager, WithoutImageListNoTypeHasAnIcon) {
    MemoryRegistry registry;
    FillRegistry(registry);
    FileTypeManager types(registry);
    // With no list to hold images, positions stay 0 and the count stays 0, even though the
    // registry names icons; display names are read as usual.
    types.LoadStandardTypes(nullptr);
    EXPECT_EQ(types.GetFileType(".*")->icon, 0);
    EXPECT_EQ(types.GetFileType("memo.txt")->icon, 0);
    EXPECT_EQ(Printable(types.GetFileType("memo.txt")->name), "テキスト ドキュメント");
    EXPECT_EQ(types.IconCount(), 0);
}

// ---- Icon locations

struct LocationCase {
    std::string location;
    std::string request;  // what the icon source is asked for, "file,index"
};

class IconLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(IconLocation, SplitsAtTheLastComma) {
    // Left empty, so the extraction finds no icon and returns null; the request is still logged,
    // and that is what the test looks at.
    MemoryRegistry registry;
    FileTypeManager types(registry);
    EXPECT_EQ(types.ExtractSmallIcon(GetParam().location), nullptr);
    // One request and no more, checked before front() is used.
    ASSERT_EQ(registry.IconRequests().size(), 1u);
    EXPECT_EQ(registry.IconRequests().front(), GetParam().request);
}

// What follows the last comma must be a whole number: "2x", "x" and an empty index give 0. Leading
// blanks, a sign and hexadecimal with $ or 0x are accepted, so "$1F" gives 1 * 16 + 15 = 31. The
// range is that of a signed 32-bit integer: -2147483648 passes, and 2147483648 gives 0. Quotes and
// %SystemRoot% reach the icon source unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, IconLocation,
    testing::Values(
        LocationCase{"icons.dll,1", "icons.dll,1"}, LocationCase{"icons.dll", "icons.dll,0"},
        LocationCase{"icons.dll,-153", "icons.dll,-153"}, LocationCase{"a,b.dll,2", "a,b.dll,2"},
        LocationCase{"icons.dll,", "icons.dll,0"}, LocationCase{"icons.dll,x", "icons.dll,0"},
        LocationCase{"icons.dll,2x", "icons.dll,0"}, LocationCase{"icons.dll, 5", "icons.dll,5"},
        LocationCase{"icons.dll,+4", "icons.dll,4"}, LocationCase{"icons.dll,$1F", "icons.dll,31"},
        LocationCase{"icons.dll,0x10", "icons.dll,16"},
        LocationCase{"icons.dll,-2147483648", "icons.dll,-2147483648"},
        LocationCase{"icons.dll,2147483648", "icons.dll,0"},
        LocationCase{"\"C:\\My Icons\\a.ico\",3", "\"C:\\My Icons\\a.ico\",3"},
        LocationCase{"%SystemRoot%\\icons.dll,1", "%SystemRoot%\\icons.dll,1"},
        LocationCase{"\x95\x5C.dll,1", "\x95\x5C.dll,1"}));

// ---- Texts

struct TextCase {
    std::string in;
    std::string out;
};

class UpperCase : public testing::TestWithParam<TextCase> {};

TEST_P(UpperCase, ChangesSingleByteLettersOnly) {
    EXPECT_EQ(AnsiUpperCase(GetParam().in), GetParam().out);
}

// A byte is a letter only if it does not complete a double-byte character: in "\x83\x61z" the pair
// is skipped and the z is changed. The last case ends within a character, so the lone lead byte
// must be kept without a second byte being expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpperCase,
    testing::Values(TextCase{"txt", "TXT"}, TextCase{"Tar-gz_1", "TAR-GZ_1"}, TextCase{"", ""},
                    TextCase{"\x83\x61", "\x83\x61"},      // trail byte
                    TextCase{"\x83\x61z", "\x83\x61Z"},    // letter after a character
                    TextCase{"\x82\x81", "\x82\x81"},      // full-width a stays
                    TextCase{"\xE0z\xFCz", "\xE0z\xFCz"},  // lead bytes 0xE0 and 0xFC
                    TextCase{"\375a\376b", "\375A\376B"},  // 0xFD, 0xFE stand alone
                    TextCase{"\xA0q\xB1q", "\xA0Q\xB1Q"},  // half-width kana stand alone
                    TextCase{"a\x83", "A\x83"}));          // a lead byte at the end

struct SortKeyCase {
    std::string name;
    // The first byte of the name is the highest, so comparing keys as numbers orders names by
    // their leading bytes.
    std::uint32_t key;
};

class SortKey : public testing::TestWithParam<SortKeyCase> {};

TEST_P(SortKey, PacksTheFirstFourBytes) {
    EXPECT_EQ(SortKeyOf(GetParam().name), GetParam().key);
}

// "AB" gives 0x41 and 0x42 in the two upper bytes and zeros below. "ABCD" and "ABCDE" share a key,
// so equal keys do not mean equal names. The 0xFF case shows that bytes count as unsigned, with no
// sign spilling into the bytes above.
INSTANTIATE_TEST_SUITE_P(Cases, SortKey,
                         testing::Values(SortKeyCase{"", 0}, SortKeyCase{"A", 0x41000000},
                                         SortKeyCase{"AB", 0x41420000},
                                         SortKeyCase{"ABCD", 0x41424344},
                                         SortKeyCase{"ABCDE", 0x41424344},
                                         SortKeyCase{"\x83\x65\xFF", 0x8365FF00}));

}  // namespace
}  // namespace molk
