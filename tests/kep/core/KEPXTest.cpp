// Framework error texts, result-code texts and the framework's exception.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kep/core/KEPX.h"

namespace {

struct CodeText {
  HRESULT code;
  const char* text;
};

TEST(KEPXTest, FrameworkCodesHaveTheirFixedTexts) {
  const CodeText cases[] = {
      {KEP_E_MAP_IN_STREAM_BAD, "Map in stream bad"},
      {KEP_E_UINT_OVER_MAX_SIZE, "Uint over max size"},
      {KEP_E_UINT_NOT_EQUAL, "Uint not equal"},
      {KEP_E_ARRAY_INPUT_ERROR, "Array input error"},
      {KEP_E_BAD_VERSION_NUMBER, "Bad Version number"},
      {KEP_E_NEED_VERSION_UPDATE, "Need Version update"},
      {KEP_E_INVALID_VERSION_NUMBER, "Invalid Version Number"},
      {KEP_E_DISK_FULL, "Disk Full"},
      {KEP_E_MEMMAP_CORRUPTED_REGION, "Growable MemMap Corrupted Region"},
      {KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT, "Unable To Create Streamed Object"},
      {KEP_E_TOO_MANY_DOCUMENTS_OPEN, "Too Many Documents Open"},
      {KEP_E_DOCUMENT_ALREADY_OPEN, "Document Already Open"},
      {KEP_E_UNSUPPORTED_OLD_FILE_VERSION, "Unsupported Old File Version"},
      {KEP_E_GENERAL_FILE_READ_ERROR, "General File Read Error"},
  };
  // The framework codes run one after another from 0x80048200 in table order, and the loop checks
  // this through expectedCode++.
  HRESULT expectedCode = static_cast<HRESULT>(0x80048200u);
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, expectedCode++);
    EXPECT_EQ(HResultText(c.code), c.text);
    // Only these codes get a table text from KEPErrorText.
    EXPECT_STREQ(KEPErrorText(c.code), c.text);
  }
}

TEST(KEPXTest, OtherCodesTakeTheSystemTextPath) {
  const CodeText cases[] = {
      {S_OK, "The operation completed successfully."},
      {E_FAIL, "Unspecified error"},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_INVALIDARG, "The parameter is incorrect."},  // Win32 message 87
      {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
      {STG_E_FILENOTFOUND, "The file could not be found."},
      {static_cast<HRESULT>(0x80070005u), "Access is denied."},
      {static_cast<HRESULT>(0x80070002u), "The system cannot find the file specified."},
      {static_cast<HRESULT>(0x80070003u), "The system cannot find the path specified."},
      {static_cast<HRESULT>(0x80070020u),
       "The process cannot access the file because it is being used by another process."},
      {static_cast<HRESULT>(0x80070050u), "The file exists."},
      {static_cast<HRESULT>(0x80070070u), "There is not enough space on the disk."},
      {static_cast<HRESULT>(0x800700B7u), "Cannot create a file when that file already exists."},
      {static_cast<HRESULT>(0x80070716u), "The specified resource name cannot be found in the image file."},
      {static_cast<HRESULT>(0x80070063u), "Unknown error 0x80070063"},  // a Win32 code the program never makes
      // Facility 4 with bit 15 or bit 9 set, but outside the framework's 14 codes: never the table.
      {static_cast<HRESULT>(0x8004820Eu), "Unknown error 0x8004820E"},
      {static_cast<HRESULT>(0x800481FFu), "Unknown error 0x800481FF"},
      {static_cast<HRESULT>(0x8004FFFFu), "Unknown error 0x8004FFFF"},
      {static_cast<HRESULT>(0x00048200u), "Unknown error 0x00048200"},
  };
  // For all of these, HResultText gives the system message, or "Unknown error" followed by the
  // code as eight uppercase hex digits when there is none.
  for (const auto& c : cases) {
    EXPECT_EQ(HResultText(c.code), c.text) << std::hex << c.code;
    // KEPErrorText gives the empty string for every code outside the framework table.
    EXPECT_STREQ(KEPErrorText(c.code), "");
  }
}

TEST(KEPXTest, ExceptionCarriesCodeAndText) {
  try {
    throw KEP::XKEP(KEP_E_BAD_VERSION_NUMBER);
  } catch (const std::exception& caught) {
    // XKEP can be caught as a std::exception, and what() returns the same text as Text().
    const auto* x = dynamic_cast<const KEP::XKEP*>(&caught);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Code(), KEP_E_BAD_VERSION_NUMBER);
    EXPECT_EQ(x->Text(), "Bad Version number");
    EXPECT_STREQ(caught.what(), "Bad Version number");
  }
  const KEP::XKEP withText = KEP::XKEP::WithText("Fixture has no modes");
  // WithText carries the given text with E_FAIL as its code.
  EXPECT_EQ(withText.Code(), E_FAIL);
  EXPECT_EQ(withText.Text(), "Fixture has no modes");
}

TEST(KEPXTest, LastErrorBecomesAWin32Code) {
  errno = ENOENT;
  // FromLastError reads errno, and ENOENT becomes 0x80070002, whose text is shown below.
  const KEP::XKEP missing = KEP::XKEP::FromLastError();
  EXPECT_EQ(static_cast<std::uint32_t>(missing.Code()), 0x80070002u);
  EXPECT_EQ(missing.Text(), "The system cannot find the file specified.");
  // Every error the translation makes has its system text.
  for (int error : {ENOENT, ENOTDIR, EMFILE, ENFILE, EACCES, EPERM, EBADF, ENOMEM, EROFS, EBUSY, EEXIST, EINVAL,
                    ENOSPC, ENAMETOOLONG, EIO}) {
    errno = error;
    // rfind from position 0 gives npos unless the text begins with "Unknown error".
    EXPECT_EQ(HResultText(HResultFromLastError()).rfind("Unknown error", 0), std::string::npos) << error;
  }

  errno = ENOMEM;
  // ENOMEM maps to E_OUTOFMEMORY rather than to a code starting 0x8007, and errno 0 maps to S_OK.
  EXPECT_EQ(KEP::XKEP::FromLastError().Code(), E_OUTOFMEMORY);
  errno = 0;
  EXPECT_EQ(HResultFromLastError(), S_OK);

  // A positive code keeps only its low 16 bits under 0x80070000, so 0x12345 becomes 0x80072345,
  // while a negative value is passed through unchanged.
  EXPECT_EQ(static_cast<std::uint32_t>(HResultFromWin32Error(0x12345)), 0x80072345u);
  EXPECT_EQ(HResultFromWin32Error(-7), -7);
}

}  // namespace
