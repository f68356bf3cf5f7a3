// The built Quenbrook.exe as a file: its icon group and the five images,
// what the images show, its version block and its manifest, read from the
// program file the way the shell reads them.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The extra macro level lets QUENBROOK_EXE expand to its string literal before the L prefix is
// pasted on. Pasting directly would yield the single token LQUENBROOK_EXE.
#define QUENBROOK_WIDE2(text) L##text
#define QUENBROOK_WIDE(text) QUENBROOK_WIDE2(text)
const wchar_t kExe[] = QUENBROOK_WIDE(QUENBROOK_EXE);
// The project's version as the build knows it, "major.minor.patch.tweak".
const char kProjectVersion[] = QUENBROOK_VERSION;

struct Version {
    unsigned major = 0, minor = 0, patch = 0, tweak = 0;
};
// All four numbers must parse. With fewer, the unread parts stay 0 and the expectation fails, but
// the caller still gets a Version and carries on.
Version ProjectVersion() {
    Version v;
    EXPECT_EQ(std::sscanf(kProjectVersion, "%u.%u.%u.%u", &v.major, &v.minor, &v.patch, &v.tweak), 4)
        << kProjectVersion;
    return v;
}

#pragma pack(push, 2)
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// Two-byte packing makes this 14 bytes, as stored in the resource. Natural alignment would pad it
// to 16, so each entry after the first would be read from the wrong offset.
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Maps the file for resource access only; none of the program's code runs.
        module_ = LoadLibraryExW(kExe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module_) << "cannot open " << std::string(std::begin(kExe), std::end(kExe) - 1);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when module_ is still null.
        if (module_) FreeLibrary(module_);
    }

    // The bytes of a resource; empty when it is not there.
    std::vector<std::uint8_t> Resource(const wchar_t* type, const wchar_t* name) const {
        const HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        // The locked pointer refers to the mapped module and needs no release. The bytes are
        // copied out, so the result does not depend on the module staying loaded.
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
        return {data, data + SizeofResource(module_, found)};
    }

    HMODULE module_ = nullptr;
};

// One icon image decoded to straight RGBA, top row first, with the mask
// applied (a masked pixel has alpha 0).
struct Image {
    int size = 0;
    int bits = 0;
    std::vector<std::uint32_t> rgba;  // 0xAABBGGRR

    // Both coordinates must lie in 0 to size - 1. In a 16-pixel image, x = 3 and y = 2 give index
    // 35.
    std::uint32_t At(int x, int y) const { return rgba[static_cast<std::size_t>(y * size + x)]; }
};

// Walks the image in its stored order: header, palette (8-bit only), colour rows, then a one-bit
// mask. The data must be a complete, square, uncompressed image of 8 or 32 bits. The size comes
// from biWidth because biHeight counts colour rows and mask rows together.
Image Decode(const std::vector<std::uint8_t>& data) {
    Image image;
    BITMAPINFOHEADER header{};
    std::memcpy(&header, data.data(), sizeof header);
    image.size = header.biWidth;
    image.bits = header.biBitCount;
    const int size = image.size;
    const std::uint8_t* palette = data.data() + header.biSize;
    // In an 8-bit image, biClrUsed = 0 means the full 256 entries. A 32-bit image has no palette,
    // so its pixels follow the header directly.
    const std::size_t colours = header.biBitCount == 8 ? (header.biClrUsed ? header.biClrUsed : 256) : 0;
    const std::uint8_t* pixels = palette + colours * 4;
    // Rows are padded to a multiple of four bytes. A 48-pixel mask row needs 6 bytes but takes
    // ((48 + 31) / 32) * 4 = 8.
    const std::size_t stride = static_cast<std::size_t>(((size * header.biBitCount + 31) / 32) * 4);
    const std::uint8_t* mask = pixels + stride * static_cast<std::size_t>(size);
    const std::size_t mask_stride = static_cast<std::size_t>(((size + 31) / 32) * 4);
    image.rgba.resize(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        // The same flipped row serves pixels and mask, since both are stored bottom-up. At size
        // 16, y = 0 reads stored row 15.
        const std::size_t row = static_cast<std::size_t>(size - 1 - y);  // bottom-up
        for (int x = 0; x < size; ++x) {
            // Either way the pointer ends at blue, green, red and a fourth byte: the pixel itself
            // at 32 bits, or the four-byte palette entry its index selects at 8 bits.
            const std::uint8_t* bgra =
                header.biBitCount == 32 ? pixels + row * stride + static_cast<std::size_t>(x) * 4
                                        : palette + pixels[row * stride + static_cast<std::size_t>(x)] * 4u;
            // The fourth byte of a palette entry is reserved, not alpha, so an 8-bit pixel starts
            // opaque and only the mask can clear it.
            std::uint32_t alpha = header.biBitCount == 32 ? bgra[3] : 255;
            // Mask bits run from the high bit down: x = 10 tests 0x20 in byte 1.
            if (mask[row * mask_stride + static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) alpha = 0;
            // Red moves to the low byte, so stored bytes 10 20 30 FF (hex) become 0xFF102030.
            image.rgba[static_cast<std::size_t>(y * size + x)] =
                bgra[2] | (bgra[1] << 8) | (static_cast<std::uint32_t>(bgra[0]) << 16) | (alpha << 24);
        }
    }
    return image;
}

TEST_F(ProgramFile, IconGroupHoldsTheFiveImagesWithTheirSizesAndDepths) {
    const auto group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), sizeof(GroupHeader)) << "no icon group 1";
    GroupHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 5);
    // The header is 6 bytes, so five entries make exactly 6 + 5 * 14 = 76. This also keeps the
    // entry copies below inside the buffer.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupEntry));

    std::vector<std::pair<int, int>> found;
    for (int i = 0; i < header.count; ++i) {
        GroupEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + static_cast<std::size_t>(i) * sizeof entry, sizeof entry);
        SCOPED_TRACE("image " + std::to_string(i));
        // The group entry only describes the image and gives its id. The pixels are a separate
        // RT_ICON resource, whose own header must agree with the entry.
        const auto image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(image.size(), entry.bytes);
        BITMAPINFOHEADER dib{};
        ASSERT_GE(image.size(), sizeof dib);
        std::memcpy(&dib, image.data(), sizeof dib);
        EXPECT_EQ(dib.biSize, sizeof dib) << "a DIB image";
        EXPECT_EQ(dib.biWidth, entry.width);
        EXPECT_EQ(dib.biHeight, 2 * entry.height) << "colour bitmap and mask";
        EXPECT_EQ(dib.biWidth, dib.biHeight / 2);
        EXPECT_EQ(dib.biPlanes, 1);
        EXPECT_EQ(dib.biBitCount, entry.bit_count);
        EXPECT_EQ(dib.biCompression, static_cast<DWORD>(BI_RGB));
        if (dib.biBitCount == 8) {
            EXPECT_TRUE(dib.biClrUsed == 0 || dib.biClrUsed == 256) << "a 256-colour palette";
        }
        const Image decoded = Decode(image);
        if (dib.biBitCount == 32) {
            const bool partial = std::any_of(decoded.rgba.begin(), decoded.rgba.end(), [](std::uint32_t p) {
                return (p >> 24) > 0 && (p >> 24) < 255;
            });
            EXPECT_TRUE(partial) << "the alpha channel carries soft edges";
        }
        found.emplace_back(dib.biWidth, dib.biBitCount);
    }
    // Sorting by width, then depth, makes the order within the group irrelevant. Comparing whole
    // lists still catches a missing, extra or repeated image.
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<int, int>> expected{{16, 8}, {16, 32}, {32, 8}, {32, 32}, {48, 32}};
    EXPECT_EQ(found, expected);
}

enum class Colour { transparent, green, blue, red, grey };

const char* NameOf(Colour colour) {
    switch (colour) {
        case Colour::transparent: return "transparent";
        case Colour::green: return "green";
        case Colour::blue: return "blue";
        case Colour::red: return "red";
        case Colour::grey: return "grey";
    }
    return "?";
}

// Compares channels by margin instead of exact value, so shades may differ between sizes and
// depths. For example, 0xFF30C040 has r = 64, g = 192, b = 48 and counts as green, since 192
// exceeds both 104 and 88.
bool Is(std::uint32_t pixel, Colour colour) {
    const int r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF, a = pixel >> 24;
    switch (colour) {
        case Colour::transparent: return a == 0;
        case Colour::green: return a > 128 && g > r + 40 && g > b + 40;
        // The alpha floor is lower than for the other visible colours because the bar is partly
        // transparent.
        case Colour::blue: return a > 64 && b > r + 60 && b > g + 40;
        case Colour::red: return a > 128 && r > g + 80 && r > b + 80;
        case Colour::grey:
            // Grey means channels less than 24 apart and not too dark: 120, 128, 136 passes with a
            // spread of 16. There is no upper limit on brightness.
            return a > 128 && r > 60 && std::max({r, g, b}) - std::min({r, g, b}) < 24;
    }
    return false;
}

TEST_F(ProgramFile, EveryImageShowsTheBoardBracketBarAndLeftArrow) {
    // Points on the picture's 48-unit grid and what each image shows there.
    const struct {
        const char* what;
        double x, y;
        Colour colour;
    } probes[] = {
        {"board", 40.5, 18, Colour::green},
        {"board beside the bracket", 9, 21, Colour::green},
        {"bracket, left of the board", 4.5, 21, Colour::grey},
        {"bar above the board, left end", 6, 6, Colour::blue},
        {"arrow below the board", 33, 39, Colour::red},
        {"arrow head, at the left", 16.5, 35.5, Colour::red},
        {"no head at the right", 40.5, 34.5, Colour::transparent},
        {"corner", 1.5, 46.5, Colour::transparent},
        {"corner", 46.5, 1.5, Colour::transparent},
    };
    const auto group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(group.empty());
    GroupHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    for (int i = 0; i < header.count; ++i) {
        GroupEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + static_cast<std::size_t>(i) * sizeof entry, sizeof entry);
        const Image image = Decode(Resource(RT_ICON, MAKEINTRESOURCEW(entry.id)));
        const std::string name = std::to_string(image.size) + " pixels, " + std::to_string(image.bits) + " bits";
        for (const auto& probe : probes) {
            // Scales the grid point to the image and truncates to a pixel: x = 40.5 becomes column
            // 13 at 16 pixels, 27 at 32 and 40 at 48. The largest coordinate, 46.5, still lands on
            // the last column at 16 pixels.
            const int x = static_cast<int>(probe.x * image.size / 48);
            const int y = static_cast<int>(probe.y * image.size / 48);
            EXPECT_TRUE(Is(image.At(x, y), probe.colour))
                << name << ": " << probe.what << " at (" << x << ", " << y << ") is not " << NameOf(probe.colour)
                << ", pixel 0x" << std::hex << image.At(x, y);
        }
        // Decoded 8-bit images have only alpha 0 or 255, so a gradual fade can be measured only at
        // 32 bits.
        if (image.bits == 32) {
            // The bar fades out towards the right.
            const int y = 6 * image.size / 48;
            // At 16 pixels the three samples fall on columns 2, 8 and 13 of row 2.
            const auto alpha = [&](double x) { return image.At(static_cast<int>(x * image.size / 48), y) >> 24; };
            EXPECT_GT(alpha(6), alpha(24)) << name;
            EXPECT_GT(alpha(24), alpha(40)) << name;
        }
    }
}

// For a string value, the reported length counts characters including the terminator, hence the
// minus one. A failed query returns a visible marker, so the caller's comparison fails with a
// readable message.
std::wstring VersionString(const std::vector<std::uint8_t>& block, const std::wstring& path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value), length ? length - 1 : 0);
}

TEST_F(ProgramFile, VersionBlockIsJapaneseWithTheProgramsVersionAndNames) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(kExe, &handle);
    ASSERT_GT(size, 0u) << "no version block";
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(kExe, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path yields the fixed part of the block. The pointer leads into block, which must
    // stay alive and unresized while fixed is used.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const Version project = ProjectVersion();
    EXPECT_EQ(fixed->dwFileVersionMS, project.major << 16 | project.minor) << kProjectVersion;
    EXPECT_EQ(fixed->dwFileVersionLS, project.patch << 16 | project.tweak) << kProjectVersion;
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // The length here is in bytes: one language and code page pair of two WORDs. The string paths
    // below spell the same pair in hex, 0411 and 04B0 (1200).
    ASSERT_EQ(length, 4u) << "one translation";
    EXPECT_EQ(translation[0], 0x0411) << "Japanese";
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    // The version's text: major, minor in two digits, the last part in four.
    wchar_t text[32];
    std::swprintf(text, 32, L"%u.%02u.%04u", project.major, project.minor, project.tweak);
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"FileVersion", text},             {L"ProductVersion", text},
        {L"ProductName", L"Quenbrook"},     {L"InternalName", L"Quenbrook"},
        {L"OriginalFilename", L"Quenbrook.exe"},
    };
    for (const auto& string : strings) {
        EXPECT_EQ(VersionString(block, std::wstring(L"\\StringFileInfo\\041104B0\\") + string.name), string.value)
            << std::string(string.name, string.name + std::wcslen(string.name));
    }

    // The resource itself is in Japanese too.
    EXPECT_TRUE(FindResourceExW(module_, RT_VERSION, MAKEINTRESOURCEW(1), MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)));
}

TEST_F(ProgramFile, ManifestNamesTheProgramsVersionAndAsksForPerMonitorDpiAndCommonControls6) {
    const auto bytes = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty()) << "no manifest resource 1";
    const std::string manifest(bytes.begin(), bytes.end());
    // These are plain substring searches, so attribute order, quoting and spacing must match
    // exactly. The dpiAwareness entry stops before its closing tag and so also accepts a list that
    // continues after PerMonitorV2.
    const char* settings[] = {
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
    };
    for (const char* setting : settings) {
        EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
    }
    const std::string identity = std::string("name=\"Quenbrook\" version=\"") + kProjectVersion + "\"";
    EXPECT_NE(manifest.find(identity), std::string::npos) << identity;
}

}  // namespace
