// pointfile: the points file on unit 3, and the console dialogue that opens it.
//
// A points file holds one point per record.  A record is 54 text columns written and read
// with the format (i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4):
//
//   columns  1-5   point number
//            8-19  x, 3 decimals
//           22-33  y, 3 decimals
//           36-45  z, 3 decimals
//           47-50  first code
//           51-54  second code
//
// A field whose value does not fit is written as asterisks (and later fails to read back).
//
// The file is reached in one of two modes, a float compared for exact equality:
//   1.0 (kDirectMode)      direct access: record n is the 56 characters at byte (n - 1) * 56,
//                          the 54 text columns then CR LF.  A file whose lines end in LF alone
//                          is therefore read with shifted columns from its second record on.
//   2.0 (kSequentialMode)  sequential access: one point per line; the point is found by
//                          reading the file from its start until its number turns up.
// Any other value (NaN included) selects neither mode: reads and writes then do nothing.
//
// `ouvert` / `ouver1` choose the mode from the name: a name starting with a lower-case 'd'
// is opened for direct access, any other name (an upper-case 'D' too) sequentially.
//
// Failures the caller cannot be handed back (a direct write on a sequential connection, a
// search in sequential mode on a direct connection, a direct write to a record below 1, a
// record that does not convert while `ecrit` searches, the end of the console input in
// `saisie` or `ouvert`) end the program through the record layer: one line on standard error,
// exit status 2.
#ifndef FILE8B_POINTFILE_POINTFILE_HPP_
#define FILE8B_POINTFILE_POINTFILE_HPP_

#include <string>

namespace pointfile {

// The unit the points file is connected to.
inline constexpr int kUnit = 3;
// Text columns of one point record.
inline constexpr int kTextColumns = 54;
// Length of a direct record: the text columns, then CR LF.
inline constexpr int kRecordLength = kTextColumns + 2;
// Length of a file name as the dialogue handles it (blank-padded on the right).
inline constexpr int kNameLength = 14;

inline constexpr float kDirectMode = 1.0f;
inline constexpr float kSequentialMode = 2.0f;

// Reads point `numero` into numlu (the number the record carries), x, y, z, code1, code2.
//   direct:     reads record `numero`.  ier 2 when the record does not exist (below 1 or
//               past the end) or does not convert; else ier 1 when it carries another number
//               than `numero` (its fields are returned all the same), ier 0 when it matches.
//   sequential: reads from the first record until one carries `numero`.  ier 3 when a record
//               on the way does not convert; ier 2 when the number is not in the file (the
//               outputs then hold the last record of the file); ier 0 when found.
//   neither:    reads nothing, ier 0.
// Fields are stored as they convert: after a failure, the fields before the failing one hold
// new values.  An empty line goes to the console after every read that finds a record (ier 0
// or 1) and after a call in neither mode; none after ier 2 or 3.
void lectur(const int& numero, int& numlu, double& x, double& y, double& z, int& code1, int& code2,
            int& ier, const float& mode);

// Writes point `numero`.
//   direct:     writes record `numero` (records between the old end and it become blank
//               records, which read back as point 0).
//   sequential: replaces the first record that carries `numero`, every other byte of the file
//               staying as it was; adds the point at the end when no record carries it.
//   neither:    writes nothing.
void ecrit(const int& numero, const double& x, const double& y, const double& z, const int& code1,
           const int& code2, const float& mode);

// Asks for a point number on the console: writes the prompt "numero " and an empty line, then
// reads one integer from the next line of the console (the rest of that line is dropped).
void saisie(int& numero);

// Asks for a file name on the console (prompt "nom du fichier" and an empty line), sets `nom`
// to the 14-character blank-padded name typed, and opens it as `ouver1` does.
void ouvert(std::string& nom, int& ier, float& mode);

// Opens the points file named by the first 14 characters of `nom` (blank-padded) on unit 3.
//   name "0":      ier 2; nothing is opened, nothing written, `mode` left as it was.
//   otherwise:     `mode` becomes kDirectMode when the name starts with 'd', else
//                  kSequentialMode, and the existing file is opened in that mode (a unit 3
//                  still connected is closed first).  ier 0 when it opened; when the file
//                  does not exist, "ce fichier n existe pas" goes to the console and ier is 1
//                  (`mode` keeps the mode chosen).
void ouver1(const std::string& nom, int& ier, float& mode);

}  // namespace pointfile

#endif  // FILE8B_POINTFILE_POINTFILE_HPP_
