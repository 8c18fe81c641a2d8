#include "pointfile/pointfile.hpp"

#include <string>
#include <string_view>

#include "recio/recio.hpp"

namespace pointfile {
namespace {

// The point record: 5 + 2 + 12 + 2 + 12 + 2 + 10 + 1 + 4 + 4 = kTextColumns columns.  Compiled
// on first use and kept for the rest of the run.
const recio::Format& record_format() {
  static const recio::Format format("(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)");
  return format;
}

// The name of the file as the dialogue handles it: the first kNameLength characters of
// `nom`, blank-padded to that length.
std::string padded_name(const std::string& nom) {
  std::string name = nom;
  name.resize(kNameLength, ' ');
  return name;
}

// Everything `ouver1` does once ier is cleared; `name` is kNameLength characters long.
void open_named(const std::string& name, int& ier, float& mode) {
  // "0" (blanks after it do not count) is the answer for "no file".
  if (recio::compare(name, kNameLength, "0", 1) == 0) {
    ier = 2;
    return;
  }
  // Only a lower-case 'd' asks for direct access.
  mode = name[0] == 'd' ? kDirectMode : kSequentialMode;
  int rc;
  if (mode == kDirectMode) {
    rc = recio::open(kUnit, name, recio::Status::kOld, recio::Access::kDirect, kRecordLength,
                     recio::Branch::kError);
  } else {
    rc = recio::open(kUnit, name, recio::Status::kOld, recio::Access::kSequential, 0,
                     recio::Branch::kError);
  }
  if (rc != recio::kDone) {
    recio::write_list(recio::kStdout, "ce fichier n existe pas");
    ier = 1;
  }
}

}  // namespace

void lectur(const int& numero, int& numlu, double& x, double& y, double& z, int& code1, int& code2,
            int& ier, const float& mode) {
  ier = 0;
  if (mode == kDirectMode) {
    // A missing record and a record that does not convert both come back as kError.
    const int rc = recio::read_formatted(kUnit, record_format(), {numlu, x, y, z, code1, code2},
                                         recio::Branch::kError, numero);
    if (rc != recio::kDone) {
      ier = 2;
      return;
    }
    if (numlu != numero) ier = 1;
  } else if (mode == kSequentialMode) {
    recio::rewind(kUnit);
    for (;;) {
      const int rc = recio::read_formatted(kUnit, record_format(), {numlu, x, y, z, code1, code2},
                                           recio::Branch::kBoth);
      if (rc == recio::kError) {
        ier = 3;
        return;
      }
      if (rc == recio::kEnd) {
        // The outputs keep the last record of the file.
        ier = 2;
        return;
      }
      if (numlu == numero) break;
    }
  }
  recio::write_list(recio::kStdout);
}

void ecrit(const int& numero, const double& x, const double& y, const double& z, const int& code1,
           const int& code2, const float& mode) {
  if (mode == kDirectMode) {
    recio::write_formatted(kUnit, record_format(), {numero, x, y, z, code1, code2}, numero);
  } else if (mode == kSequentialMode) {
    // Look for the first record carrying the number; the records read on the way go into
    // scratch variables so the caller's arguments are not touched.
    recio::rewind(kUnit);
    int number = 0;
    int scratch_code1 = 0;
    int scratch_code2 = 0;
    double scratch_x = 0.0;
    double scratch_y = 0.0;
    double scratch_z = 0.0;
    bool found = false;
    while (recio::read_formatted(
               kUnit, record_format(),
               {number, scratch_x, scratch_y, scratch_z, scratch_code1, scratch_code2},
               recio::Branch::kEnd) != recio::kEnd) {
      if (number == numero) {
        found = true;
        break;
      }
    }
    if (found) {
      recio::rewrite_last_read(kUnit, record_format(), {numero, x, y, z, code1, code2});
    } else {
      // The unit stands at the end of the file, so the point is added after the last record.
      recio::write_formatted(kUnit, record_format(), {numero, x, y, z, code1, code2});
    }
  }
}

void saisie(int& numero) {
  recio::write_list(recio::kStdout, "numero ");
  recio::write_list(recio::kStdout);
  recio::read_list(recio::kStdin, {numero});
}

void ouvert(std::string& nom, int& ier, float& mode) {
  ier = 0;
  recio::write_list(recio::kStdout, "nom du fichier");
  recio::write_list(recio::kStdout);
  // The layer sets `nom` to exactly kNameLength characters.
  recio::read_list(recio::kStdin, {nom});
  open_named(padded_name(nom), ier, mode);
}

void ouver1(const std::string& nom, int& ier, float& mode) {
  ier = 0;
  open_named(padded_name(nom), ier, mode);
}

}  // namespace pointfile
