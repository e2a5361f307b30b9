#include "fits/fits_runtime.h"

#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qv {
namespace {

// A table written, checksummed and read back through the entry points:
// each call must reach the library's function of the same name (a mix-up of
// two entries with the same parameters would show as a wrong value here).
TEST(FitsRuntime, ForwardsTablesKeywordsCardsChecksumsAndErrors) {
  std::string why;
  ASSERT_TRUE(LoadFitsRuntime(&why)) << why;
  EXPECT_EQ(FitsRuntimeLibrary().rfind("libcfitsio.so", 0), 0u) << FitsRuntimeLibrary();
  float version = 0.0f;
  EXPECT_GE(ffvers(&version), 3.0f);

  const std::string path = "/tmp/qv_fits_runtime_" + std::to_string(::getpid()) + ".fits";
  ::unlink(path.c_str());
  int status = 0;
  fitsfile* f = nullptr;
  fits_create_diskfile(&f, path.c_str(), &status);
  char ttype[] = "FLUX", tform[] = "1E", tunit[] = "Jy";
  char* ttypes[] = {ttype};
  char* tforms[] = {tform};
  char* tunits[] = {tunit};
  fits_create_tbl(f, BINARY_TBL, 0, 1, ttypes, tforms, tunits, "QV_TEST", &status);
  float values[3] = {1.5f, -2.25f, 3.0f};
  fits_write_col(f, TFLOAT, 1, 1, 1, 3, values, &status);
  fits_write_key_str(f, "OBSERVER", "someone", "who", &status);
  fits_write_key_lng(f, "NSPEC", 3, "spectra", &status);
  fits_write_chksum(f, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);

  fits_open_file(&f, path.c_str(), READONLY, &status);
  char extname[] = "QV_TEST";
  fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
  int data_ok = 0, hdu_ok = 0;
  fits_verify_chksum(f, &data_ok, &hdu_ok, &status);
  EXPECT_EQ(data_ok, 1);
  EXPECT_EQ(hdu_ok, 1);
  char card[FLEN_CARD] = {0};
  fits_read_record(f, 1, card, &status);
  EXPECT_EQ(std::string(card).rfind("XTENSION= 'BINTABLE'", 0), 0u) << card;
  fits_read_card(f, "OBSERVER", card, &status);
  EXPECT_NE(std::string(card).find("'someone '"), std::string::npos) << card;
  long nspec = 0;
  fits_read_key(f, TLONG, "NSPEC", &nspec, nullptr, &status);
  EXPECT_EQ(nspec, 3);
  LONGLONG rows = 0;
  fits_get_num_rowsll(f, &rows, &status);
  EXPECT_EQ(rows, 3);
  float back[3] = {0.0f, 0.0f, 0.0f};
  float nulval = 0.0f;
  int anynul = 0;
  fits_read_col(f, TFLOAT, 1, 1, 1, 3, &nulval, back, &anynul, &status);
  EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
  EXPECT_EQ(status, 0);
  // A missing keyword: the status and its text.
  fits_read_key(f, TLONG, "ABSENT", &nspec, nullptr, &status);
  EXPECT_EQ(status, KEY_NO_EXIST);
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  EXPECT_STRNE(text, "");
  // A file that does not exist: the library's message stack names it.
  fits_clear_errmsg();
  fitsfile* missing = nullptr;
  int open_status = 0;
  const std::string missing_path = path + ".absent";
  fits_open_diskfile(&missing, missing_path.c_str(), READONLY, &open_status);
  EXPECT_EQ(open_status, FILE_NOT_OPENED);
  std::string messages;
  char message[FLEN_ERRMSG] = {0};
  while (fits_read_errmsg(message) != 0) messages += message;
  EXPECT_NE(messages.find(missing_path), std::string::npos) << messages;
  // A call made with an error already set leaves it and does nothing.
  fits_get_num_rowsll(f, &rows, &status);
  EXPECT_EQ(status, KEY_NO_EXIST);
  status = 0;
  fits_close_file(f, &status);
  EXPECT_EQ(status, 0);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace qv
