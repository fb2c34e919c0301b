// The path "open" takes from the file dialog, at its longest. Wine's own
// dialog fails on a path over 260 characters (a page fault in comdlg32), so
// here the system's dialog is stood in for: it answers with the path a user
// chose, if the room the tool offers holds it, as the system's does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/support/ImportHook.h"
#include "tests/support/TestFolders.h"
#include "ui/TForm.h"

// After <windows.h>, which the lines above bring in.
#include <commdlg.h>

extern "C" decltype(&GetOpenFileNameW) __imp_GetOpenFileNameW;

namespace {

std::wstring chosen;
DWORD offeredRoom = 0;

BOOL WINAPI ChooseFile(LPOPENFILENAMEW dialog) {
    offeredRoom = dialog->nMaxFile;
    if (chosen.size() + 1 > dialog->nMaxFile) return FALSE;  // the system's FNERR_BUFFERTOOSMALL
    std::copy(chosen.begin(), chosen.end(), dialog->lpstrFile);
    dialog->lpstrFile[chosen.size()] = L'\0';
    return TRUE;
}

// Tier of OpenDialog: window
TEST(OpenDialog, TakesPathsOfUpTo32767CharactersInAnyLetters) {
    TestFolder folder;
    const std::filesystem::path file = folder.Make(LongFolderName() / ForeignLettersFolderName()) / u8"файл 文件.hex";
    std::ofstream(file) << ":020400001122C5\n:00000001FF\n";
    ImportHook<decltype(&GetOpenFileNameW)> dialogHook(__imp_GetOpenFileNameW, &ChooseFile);
    TOpenDialog dialog(nullptr);

    chosen = file.wstring();
    ASSERT_TRUE(dialog.Execute());
    EXPECT_GE(offeredRoom, 32768u);
    EXPECT_EQ(dialog.FileName, Utf8(file));
    ClearImage();
    EXPECT_EQ(LoadImageFromFile(dialog.FileName.c_str()), 0) << dialog.FileName;
    ASSERT_EQ(ImageCount, 2);
    EXPECT_EQ(ImageTable[1].address, 0x0401u);
    EXPECT_EQ(ImageTable[1].value, 0x22);

    // The longest path Windows has, whole.
    chosen = L"\\\\?\\C:\\" + std::wstring(32767 - 7, L'\x56FA');
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName.size(), 7 + (32767 - 7) * 3u);  // each letter three bytes of UTF-8
}

}  // namespace
