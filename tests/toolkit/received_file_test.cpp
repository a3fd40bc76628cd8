/*
 * Checks that ReceivedFile ends up holding exactly the bytes it was handed, whatever sizes the
 * writes come in. It also checks that a descriptor adopted from CreateTempFile keeps being written
 * after its file has been renamed. WriteInPieces writes each piece and returns their
 * concatenation, which is then compared with the file read back in binary by Contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/temp_file.h"
#include "support/test_support.h"
#include "toolkit/providers/received_file.h"

namespace {

std::string Contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pieces as the network hands them over, around the 64 KiB the file gathers before writing.
std::string WriteInPieces(ReceivedFile& file, const std::vector<size_t>& pieces)
{
    // Each piece is filled with one letter, cycling a to z, and marked with '<' and '>' at its
    // ends, so a piece that is dropped, repeated or shifted shows in the comparison; a piece of
    // size 1 ends up as just '>'.
    std::string all;
    char next = 'a';
    for (size_t size : pieces) {
        std::string piece(size, next);
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
        piece[0] = '<';
        piece[size - 1] = '>';
        file.write(piece.data(), static_cast<offile_off_t>(piece.size()));
        all += piece;
    }
    return all;
}

}  // namespace

TEST(ReceivedFile, EveryByteLandsInOrderWhateverThePieces)
{
    const size_t k64 = 64 * 1024;
    // The sizes straddle the 64 KiB gathered before a write: exactly full, one short then topped
    // up by single bytes, a spill of 100 past it, three buffers plus 5, and halves that fill the
    // buffer twice.
    const std::vector<std::vector<size_t>> cases = {
        {10},
        {k64},
        {k64 - 1, 1, 1},
        {100, k64 - 100, 100},
        {100, k64},
        {3 * k64 + 5, 7},
        {32768, 32768, 32768, 6, 32768},
    };
    testsupport::TempDir dir;
    int n = 0;
    for (const auto& pieces : cases) {
        const std::string name = dir.File("file" + std::to_string(++n));
        ReceivedFile file;
        ASSERT_TRUE(file.Create(name));
        const std::string expected = WriteInPieces(file, pieces);
        ASSERT_TRUE(file.Close());
        EXPECT_TRUE(Contents(name) == expected) << "case " << n;
    }
}

TEST(ReceivedFile, AdoptedDescriptorIsWrittenWhereverItsNameWent)
{
    testsupport::TempDir dir;
    std::string name;
    platform::FileDescriptor created;
    ASSERT_EQ(platform::CreateTempFile(dir.Path(), "QWD", name, created), 0);
    const std::string moved = dir.File("moved");
    ASSERT_EQ(std::rename(name.c_str(), moved.c_str()), 0);
    ReceivedFile file;
    file.Adopt(std::move(created));
    const std::string expected = WriteInPieces(file, {100, 70000});
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(Contents(moved) == expected);
    struct stat status;
    // A failing stat on the old name shows it was never recreated, so every byte went through the
    // adopted descriptor.
    EXPECT_NE(::stat(name.c_str(), &status), 0) << "the name was not opened again";
}
