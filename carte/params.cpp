// Reading the parameters file through the record I/O layer, with the same six free-form reads
// as the run makes, so that carte takes every value exactly as the run took it.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "carte/carte.hpp"
#include "recio/recio.hpp"

namespace carte {
namespace {

// The unit the run reads its parameters on.
constexpr int kParamsUnit = 14;

}  // namespace

bool read_params(const std::string& path, Params* out, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    *error = path + ": cannot open it: no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    *error = path + ": cannot open it: it is a folder";
    return false;
  }
  if (recio::open(kParamsUnit, path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError) != recio::kDone) {
    *error = path + ": cannot open it";
    return false;
  }
  Params p;
  int read_number = 0;
  auto read = [&](const char* names, std::initializer_list<recio::Item> items) {
    ++read_number;
    const int rc = recio::read_list(kParamsUnit, items, recio::Branch::kBoth);
    if (rc == recio::kDone) return true;
    *error = path + ": read " + std::to_string(read_number) + " (" + names +
             "): " + (rc == recio::kEnd ? "the file ends before it" : "a value of the wrong kind");
    return false;
  };
  const bool ok = read("coef0 coef1 coef2 divis", {p.coef0, p.coef1, p.coef2, p.divis}) &&
                  read("xorig yorig", {p.xorig, p.yorig}) &&
                  read("pas xetend yetend", {p.pas, p.xetend, p.yetend}) &&
                  read("point file", {p.point_file}) && read("first year", {p.first_year}) &&
                  read("number of years", {p.nannee});
  recio::close(kParamsUnit);
  if (ok) *out = p;
  return ok;
}

}  // namespace carte
