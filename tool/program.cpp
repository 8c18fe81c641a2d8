// The frame of a program: the command line, the console, the outputs' habits.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>

#include "recio/recio.hpp"
#include "tool/tool.hpp"

#ifndef FILE8B_VERSION
#error "FILE8B_VERSION names the project's version"
#endif

namespace tool {
namespace {

// The help layout of the three programs: CLI11's, with the descriptions of the options
// wrapped to the width of a terminal beside a column of the options' names.
class Help : public CLI::Formatter {
 public:
  // Descriptions get the 79 - 26 = 53 columns that the option names leave free, so changing either
  // constant moves the wrapping with it.
  static constexpr std::size_t kWidth = 79, kColumn = 26;
  Help() { column_width(kColumn); }
  // The description, then a blank line before the usage line.
  std::string make_description(const CLI::App* app) const override {
    const std::string text = CLI::Formatter::make_description(app);
    return text.empty() ? text : text + "\n";
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    return wrapped(opt->get_description(), kWidth - kColumn);
  }

 private:
  // `text` with its lines broken at blanks to at most `width` columns; its own line ends kept.
  static std::string wrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t column = 0;
    std::string_view rest = text;
    // Each pass takes either one line end or one word, so the text shrinks until it is empty.
    while (!rest.empty()) {
      if (rest.front() == '\n') {
        out += '\n';
        column = 0;
        rest.remove_prefix(1);
        continue;
      }
      const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
      const std::string_view word = rest.substr(0, end);
      // The 1 counts the blank that would join the word to its line. With a width of 10, "one two
      // three" breaks after "two", as 7 + 1 + 5 is 13. The test on `column` lets a word longer
      // than the width stand whole on its own line, with no empty line before it.
      if (column > 0 && column + 1 + word.size() > width) {
        out += '\n';
        column = 0;
      } else if (column > 0) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      rest.remove_prefix(end);
      // Only the one blank after the word is taken, since the separator is put back above; a line
      // end stays for the branch at the top of the loop.
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    return out;
  }
};

// Standard output written with write(2), the first failure kept with its cause; what comes
// after a failure is dropped.
class ConsoleBuf : public std::streambuf {
 public:
  explicit ConsoleBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  // Writes what is still buffered, but a failure here reaches nobody; `flushed` must be called
  // before the end to learn of it.
  ~ConsoleBuf() override { sync(); }
  int cause() const { return cause_; }

 protected:
  // Called when the buffer is full: `sync` empties it, and only then is there room for `c`. After
  // a failure it returns eof, which makes the stream go bad.
  int overflow(int c) override {
    if (sync() != 0) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  // Writes the whole buffer, going on after a partial write from the first byte not yet taken.
  // Once `cause_` is set the loop is never entered again, so no later output can follow a gap.
  int sync() override {
    const char* at = pbase();
    while (cause_ == 0 && at < pptr()) {
      const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
      // A signal that interrupts the write before any byte went out is no failure; the same bytes
      // are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that takes nothing sets no errno, and repeating it could loop forever, so it
        // counts as an input/output error.
        cause_ = n < 0 ? errno : EIO;
        break;
      }
      at += n;
    }
    // The buffer is emptied after a failure too, which drops the unwritten bytes and leaves
    // `overflow` a valid place to write.
    setp(buf_, buf_ + sizeof buf_);
    return cause_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  int cause_ = 0;
  char buf_[1 << 16];
};

// A stream that takes everything and keeps nothing.
class NullBuf : public std::streambuf {
 protected:
  // With no buffer set, characters arrive here; any result but eof tells the stream that they were
  // taken, so it stays good.
  int overflow(int c) override { return traits_type::not_eof(c); }
};

std::ostream& nowhere() {
  // `buf` is built before the stream that points to it, and so is destroyed after it.
  static NullBuf buf;
  static std::ostream stream(&buf);
  return stream;
}

// Makes every option of `app` and its subcommands that needs a value refuse an empty one.
void refuse_empty_values(CLI::App* app) {
  const CLI::Validator not_empty(
      [](std::string& value) {
        // CLI11 reads an empty result as acceptance and any other text as the error message.
        return value.empty() ? std::string("needs a value that is not empty") : std::string();
      },
      "", "not empty");
  for (CLI::Option* opt : app->get_options()) {
    // Flags take no value, and an option whose value may be left out has a minimum of 0; both are
    // passed over.
    if (opt->get_type_size() > 0 && opt->get_expected_min() > 0) opt->check(not_empty);
  }
  // The empty filter asks for all subcommands; a call without an argument would give only those
  // already parsed, which is none at this point.
  for (CLI::App* sub : app->get_subcommands({})) refuse_empty_values(sub);
}

// The extension GDAL needs for a table from its first bytes.
std::string table_suffix(std::string_view bytes) {
  // Both spreadsheet formats are ZIP archives and start alike, so the kind is looked for in the
  // first 100 bytes. Input shorter than a signature simply does not match.
  if (bytes.substr(0, 4) == std::string_view("PK\3\4", 4)) {
    // An OpenDocument file names its kind first, uncompressed.
    return bytes.substr(0, 100).find("opendocument.spreadsheet") != std::string_view::npos
               ? ".ods"
               : ".xlsx";
  }
  // The length is given because the signature ends in a NUL, which a plain literal would lose.
  if (bytes.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return ".gpkg";
  return ".csv";
}

}  // namespace

const char* version() { return FILE8B_VERSION; }

// The bound is copied into the check, which runs long after this call has returned. The whole
// value must be a number: "5x" is refused because reading stops before its end, and a NaN because
// no comparison with it holds.
CLI::Validator at_least(double least) {
  const std::string bound = recio::shortest(least);
  return CLI::Validator(
      [least, bound](std::string& value) {
        double v = 0;
        const char* end = value.data() + value.size();
        const auto r = std::from_chars(value.data(), end, v);
        if (r.ec != std::errc() || r.ptr != end) return value + " is not a number";
        return v >= least ? std::string() : value + " is below " + bound + ", the least it takes";
      },
      "", "at least " + bound);
}

bool flushed(std::ostream& out, std::string* error) {
  out.flush();
  // A ConsoleBuf remembers the errno of its first failure, which the stream's state cannot tell;
  // another kind of stream is judged by its state alone. The flush must come first, as it may be
  // what fails.
  const auto* console = dynamic_cast<const ConsoleBuf*>(out.rdbuf());
  const int cause = console != nullptr ? console->cause() : 0;
  if (cause == 0 && out.good()) return true;
  *error = std::string("standard output: cannot write it: ") +
           (cause != 0 ? std::strerror(cause) : "the stream failed");
  return false;
}

int main_of(int argc, char** argv, const char* name, Run run) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Set up before `run`, so that the handling is in place before the program can create a
  // temporary file.
  staging::remove_on_signals();
  recio::start(argc, argv);
  ConsoleBuf console(STDOUT_FILENO);
  std::ostream out(&console);
  int status = run(argc, argv, out, std::cerr);
  std::string error;
  // The flush happens whatever the status, but a run that has already failed keeps its own message
  // and gets no second one.
  if (!flushed(out, &error) && status != kFailure) {
    std::cerr << name << ": " << error << "\n";
    status = kFailure;
  }
  return status;
}

// `app_` is built from `name_`, which works because the class declares `name_` first; members are
// initialised in that order.
Program::Program(std::string name, std::string description, std::string footer, std::ostream& out,
                 std::ostream& err)
    : name_(std::move(name)),
      out_(out),
      err_(err),
      app_(std::make_unique<CLI::App>(std::move(description), name_)) {
  // Set before any subcommand exists, since CLI11 hands the formatter down when a subcommand is
  // created.
  app_->formatter(std::make_shared<Help>());
  app_->set_help_flag("-h,--help", "this help");
  app_->set_version_flag("--version", std::string(name_) + " " + version(),
                         "the version of " + name_);
  app_->add_flag("-q,--quiet", quiet_, "say nothing but errors on standard error");
  app_->footer(std::move(footer));
}

CLI::App* Program::add_subcommand(const std::string& name, const std::string& description,
                                  const std::string& footer) {
  CLI::App* sub = app_->add_subcommand(name, description);
  sub->footer(footer);
  // Bound to the same `quiet_` as the program's flag, so -q works before or after the subcommand's
  // name.
  sub->add_flag("-q,--quiet", quiet_, "say nothing but errors on standard error");
  return sub;
}

CLI::Option* Program::add_out_file(CLI::App* app, std::string* path, const std::string& what) {
  if (app == nullptr) app = app_.get();
  // CLI11 keeps a reference to `*path` and fills it during `parse`, so the string must live until
  // then.
  CLI::Option* out = app->add_option("-o,--out", *path, what)->type_name("FILE");
  app->add_flag("--no-clobber", no_clobber_,
                "keep an existing FILE: refuse instead of replacing it");
  return out;
}

CLI::Option* Program::add_out_folder(CLI::App* app, std::string* path, const std::string& what) {
  if (app == nullptr) app = app_.get();
  // The check holds its own copy of the name and does not depend on this object.
  const std::string name = name_;
  const CLI::Validator folder(
      [name](std::string& value) {
        return value == "-" ? name + " writes a folder of files, not one to standard output"
                            : std::string();
      },
      "", "a folder");
  CLI::Option* out = app->add_option("-o,--out", *path, what)->type_name("DIR")->check(folder);
  app->add_flag("--no-clobber", no_clobber_,
                "keep an existing DIR: refuse instead of replacing it");
  return out;
}

std::optional<int> Program::parse(int argc, char** argv) {
  // Done here and not in the constructor, so that the options added since then are covered.
  refuse_empty_values(app_.get());
  try {
    app_->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out_ << app_->help();
    std::string error;
    return flushed(out_, &error) ? kSuccess : fail(error);
  } catch (const CLI::CallForVersion&) {
    out_ << app_->version() << "\n";
    std::string error;
    return flushed(out_, &error) ? kSuccess : fail(error);
  } catch (const CLI::ParseError& e) {
    std::string command = name_;
    // Here the list holds the subcommands parsed before the error, so the hint names the help of
    // the one in use.
    for (const CLI::App* sub : app_->get_subcommands()) command += " " + sub->get_name();
    return fail(std::string(e.what()) + " (see " + command + " --help)");
  }
  return std::nullopt;
}

int Program::fail(const std::string& message) {
  err_ << name_ << ": " << message << "\n";
  err_.flush();
  return kFailure;
}

// The choice is made at each call, so a stream fetched before `parse` would not follow --quiet.
std::ostream& Program::report() { return quiet_ ? nowhere() : out_; }

std::ostream& Program::notes() { return quiet_ ? nowhere() : err_; }

// Built anew from the current flag, so it is to be asked for after `parse`.
staging::Policy Program::policy() const {
  staging::Policy p;
  p.program = name_;
  p.keep_existing = no_clobber_;
  p.refusal = "exists already, and --no-clobber keeps it";
  return p;
}

bool Program::write_output(const std::string& path, std::string_view content, std::string* error) {
  if (path == "-") {
    out_ << content;
    return flushed(out_, error);
  }
  return staging::write_file(path, content, policy(), error);
}

bool Program::open_table(const std::string& path, std::string* opened, std::string* shown,
                         std::string* error) {
  if (path != "-") {
    *opened = *shown = path;
    return true;
  }
  *shown = "standard input";
  std::string bytes;
  // The content must be read first because its first bytes choose the extension; a failed read
  // stops before a file is made.
  return staging::read_file(path, &bytes, error) &&
         staging::write_temp_file(policy(), table_suffix(bytes), bytes, opened, error);
}

std::string shipped_file(const std::string& installed, const std::string& source,
                         const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two steps up from the link's target give the prefix: /opt/p/bin/prog leads to /opt/p, then
    // `installed` and `name` follow. A link that cannot be read, or a file not there, falls
    // through to the source folder, whose path is returned unchecked.
    const fs::path p = program.parent_path().parent_path() / installed / name;
    if (fs::exists(p, ec)) return p.string();
  }
  return (fs::path(source) / name).string();
}

}  // namespace tool
