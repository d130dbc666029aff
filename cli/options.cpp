// The options of both forms in one table: what each takes, how the usage
// lines and the help show it; the parser that reads a form's arguments
// with it, and the texts made from it.
#include "cli/cli.h"

#include "trevok/version.h"

#include <algorithm>

namespace trevok::cli {

namespace {

// One option of one form.  An option of both forms with one meaning has a
// row for each: their help and their values differ (--report).
struct option_row {
  // The type is written cli::form because the member takes the same name, which would otherwise
  // change what form means inside the struct.
  cli::form form;
  option_id id;
  // Decides both which spellings matches accepts and how parse_arguments collects the values. With
  // maybe, only a value after '=' counts: in "--d64 disk" the word disk stays a name and the value
  // stays empty, which the callers take as the default file name.
  takes value;
  // Looked at for takes::value only; takes::two reads the next two arguments whatever this says.
  bool spaced;            // a value may also stand as the next argument
  // Has an effect in the single form's rows only, as help_text asks for that usage line with no
  // other form.
  bool image_usage;       // also in the usage line of reading a G64 image
  std::string_view name;  // as typed; for -i the beginning of what it matches
  // Compared as a whole only: a value after '=' is recognised behind the name, not behind the
  // alias.
  std::string_view alias; // another name, or empty
  std::string_view usage; // in the usage line; empty for none
  std::string_view label; // in the help's list; empty for none
  // Each '\n' is where option_list starts a new indented line; nothing wraps this text, so its
  // breaks are set by hand to fit the help's width.
  std::string_view help;  // the help's text, its lines after the first indented
};

// The order of rows is the order in the usage lines and the help, and the first row of a form that
// matches an argument wins. An option accepted by several forms needs a row in each, and a case
// where that form's options are acted on: the switches in main and merge pass over an id they
// don't list.
constexpr option_row table[] = {
    {form::single, option_id::id, takes::two, false, false, "-i", "", "[-i FIRST SECOND]...",
     "-i FIRST SECOND",
     "set a disk ID from two numbers (decimal, 0x hex, 0 octal;\n"
     "the low 8 bits of each) and print it; the disk ID read\n"
     "from the archive replaces it before any sector is built"},
    {form::single, option_id::list, takes::nothing, false, true, "--list", "", "[--list]", "--list",
     "print the disk's directory after the conversion"},
    {form::single, option_id::d64, takes::maybe, false, true, "--d64", "", "[--d64[=FILE]]", "--d64[=FILE]",
     "write the disk as a D64 with an error table where sectors\n"
     "are damaged (FILE: the image's name ending in .d64)"},
    {form::single, option_id::report, takes::value, false, true, "--report", "", "[--report=FILE]",
     "--report=FILE", "write the report of every sector as JSON"},
    {form::single, option_id::verify, takes::nothing, false, false, "--verify", "", "[--verify]", "--verify",
     "read the written image back and check every sector"},
    {form::single, option_id::extract, takes::value, false, true, "--extract", "", "[--extract=DIR]",
     "--extract=DIR",
     "write every file of the disk's directory into DIR (never\n"
     "over a file there), with its manifest DIR/files.csv, and\n"
     "print the disk's content fingerprint"},
    {form::single, option_id::dat, takes::value, false, true, "--dat", "", "[--dat=FILE]...", "--dat=FILE",
     "match the disk's D64, G64 and files with the entries of\n"
     "the DAT file FILE (Logiqx XML or ClrMamePro), and print\n"
     "each match; given again for each of several"},
    {form::single, option_id::end, takes::nothing, false, true, "--", "", "[--]", "--",
     "end of the options: a name after it may begin with -"},
    {form::single, option_id::help, takes::nothing, false, false, "-h", "--help", "", "-h, --help",
     "this help"},
    {form::single, option_id::version, takes::nothing, false, false, "--version", "", "", "--version",
     "the version alone"},

    {form::collection, option_id::all, takes::nothing, false, false, "--all", "", "", "", ""},
    {form::collection, option_id::jobs, takes::value, true, false, "--jobs", "", "[--jobs=N]", "--jobs=N",
     "N conversions at once (the processors the process may use)"},
    {form::collection, option_id::out, takes::value, true, false, "--out", "", "[--out=DIR]", "--out=DIR",
     "write under DIR, at each archive's path below its folder"},
    {form::collection, option_id::summary, takes::value, true, false, "--summary", "", "[--summary=FILE]",
     "--summary=FILE", "write a summary of every archive as CSV"},
    {form::collection, option_id::update, takes::nothing, false, false, "--update", "", "[--update]",
     "--update",
     "leave alone an archive whose outputs are all newer than\n"
     "its six parts (counted as unchanged)"},
    {form::collection, option_id::d64, takes::nothing, false, false, "--d64", "", "[--d64]", "--d64",
     "write each disk's D64 too (NAME.d64)"},
    {form::collection, option_id::report, takes::nothing, false, false, "--report", "", "[--report]",
     "--report", "write each disk's report as JSON too (NAME.json)"},
    {form::collection, option_id::verify, takes::nothing, false, false, "--verify", "", "[--verify]",
     "--verify",
     "read each image back from its file and check it (the\n"
     "summary's verified column); one that differs fails"},
    {form::collection, option_id::g64, takes::nothing, false, false, "--g64", "", "[--g64]", "--g64",
     "read the G64 images found too, as where an archive name\n"
     "stands (their rows say read)"},
    {form::collection, option_id::extract, takes::nothing, false, false, "--extract", "", "[--extract]",
     "--extract",
     "write each disk's files into a folder named as its image\n"
     "with .files in place of .g64 (NAME.files), with its\n"
     "manifest files.csv"},
    {form::collection, option_id::dat, takes::value, true, false, "--dat", "", "[--dat=FILE]...",
     "--dat=FILE",
     "match each disk with the entries of the DAT file FILE\n"
     "(the summary's dat columns); given again for each of several"},
    {form::collection, option_id::have, takes::value, true, false, "--have", "", "[--have=FILE]",
     "--have=FILE", "write the DATs' entries the collection holds, as Logiqx XML"},
    {form::collection, option_id::miss, takes::value, true, false, "--miss", "", "[--miss=FILE]",
     "--miss=FILE", "write the DATs' entries the collection lacks, as Logiqx XML"},
    {form::collection, option_id::dry_run, takes::nothing, false, false, "--dry-run", "", "[--dry-run]",
     "--dry-run",
     "list each archive found and the files it would write, and\n"
     "each clash of two outputs; write nothing"},
    {form::collection, option_id::end, takes::nothing, false, false, "--", "", "[--]", "--",
     "end of the options: a name after it may begin with -"},
    {form::collection, option_id::help, takes::nothing, false, false, "-h", "--help", "", "", ""},
    {form::collection, option_id::version, takes::nothing, false, false, "--version", "", "", "", ""},

    {form::merge, option_id::merge, takes::value, false, false, "--merge", "", "--merge=IMAGE",
     "--merge=IMAGE", "write the disk merged as the G64 image IMAGE"},
    {form::merge, option_id::d64, takes::maybe, false, false, "--d64", "", "[--d64[=FILE]]", "--d64[=FILE]",
     "write it as a D64 with an error table where sectors are\n"
     "still damaged (FILE: IMAGE ending in .d64)"},
    {form::merge, option_id::report, takes::value, false, false, "--report", "", "[--report=FILE]",
     "--report=FILE",
     "write the merge's report as JSON: the inputs, and every\nsector's input and how it was chosen"},
    {form::merge, option_id::list, takes::nothing, false, false, "--list", "", "[--list]", "--list",
     "print the merged disk's directory"},
    {form::merge, option_id::end, takes::nothing, false, false, "--", "", "[--]", "--",
     "end of the options: a name after it may begin with -"},
    {form::merge, option_id::help, takes::nothing, false, false, "-h", "--help", "", "", ""},
    {form::merge, option_id::version, takes::nothing, false, false, "--version", "", "", "", ""},
};

// The names close each usage line, after the options.
constexpr std::string_view single_names = "SIXPACK [G64IMAGE]";
constexpr std::string_view image_names = "G64IMAGE";
constexpr std::string_view collection_names = "DIR|PART...";
constexpr std::string_view merge_names = "INPUT INPUT...";

// The help's account of rules kept elsewhere: archive_for_argument turns a part's name into its
// archive's, image_name_for makes the .g64 name, and names_g64_image decides when an image is read
// instead. A change there needs a change here.
constexpr std::string_view single_text =
    "Converts the Sixpack archive SIXPACK, the six part files 1!!NAME.prg to\n"
    "6!!NAME.prg (or .PRG), into the G64 image G64IMAGE.  The part number\n"
    "stands in front of the archive's last path component: games/disk reads\n"
    "games/1!!disk.prg to games/6!!disk.prg.  A part's own name names its\n"
    "archive too: '1!!disk.prg' converts disk (quote the !! in shells that\n"
    "expand history).  Without G64IMAGE the image is SIXPACK with its ending\n"
    "replaced by .g64, or .g64 appended (games/disk gives games/disk.g64).\n"
    "Where no archive of that name exists but a G64 image does, trevok reads\n"
    "the image as a 1541 does and prints each track's sectors, a sector that\n"
    "does not read followed by its DOS error number: 2(23).\n";
// main returns -1, of which a POSIX system keeps the low 8 bits: 255. The help and the version end
// with 0 instead, so the sentence speaks of conversions alone.
constexpr std::string_view single_end =
    "The exit status is 255 at every end of a conversion of one archive.\n";

constexpr std::string_view collection_text =
    "Converts every archive found under each folder DIR (links to folders are\n"
    "not followed) and the archive of each part file PART, each as trevok NAME\n"
    "would, every file written whole or not at all, and prints one line per\n"
    "archive and a last line that sums them up.\n";
// 130 and 143 follow the shells' custom of 128 plus the signal's number: 2 for SIGINT, 15 for
// SIGTERM.
constexpr std::string_view collection_end =
    "Exit status: 0 when every archive was converted or unchanged, 1 when any\n"
    "failed, a folder could not be read, the summary could not be written or\n"
    "no archive was found, 2 for a usage error, 130 after SIGINT and 143 after\n"
    "SIGTERM.\n";

// "Named as above" points to the single form's text, so help_text has to print that one first.
constexpr std::string_view merge_text =
    "Merges two or more reads of one disk, each INPUT an archive (named as\n"
    "above), a G64 image or a D64 image, each read as trevok reads it alone,\n"
    "into one disk: for each sector a sound read, the data most sound reads\n"
    "hold, a vote of three or more damaged reads whose checksum is right, or\n"
    "else the read that came furthest.  Reads of two disks are refused.\n";
// The three numbers are the constants merge returns (all_sound, still_damaged, nothing_written);
// they change together.
constexpr std::string_view merge_end =
    "Exit status: 0 when every sector is sound, 1 when some are still damaged,\n"
    "missing or contested, 2 when nothing was written: a usage error, an input\n"
    "that cannot be read, reads that are not of one disk, an output that cannot\n"
    "be written.\n";

// The help's lines are no longer than this; a usage line goes on below
// its command's words.
constexpr std::size_t line_width = 78;
// Room for a label and the blanks after it. The longest label now, "-i FIRST SECOND", has 15
// characters and so keeps two blanks before its help.
constexpr std::size_t label_width = 17;

// "Usage: trevok" (or the blank of its width) and the words after it,
// wrapped below the first word.
std::string wrapped_usage(std::string_view head, std::span<const std::string_view> words) {
  std::string out(head);
  std::size_t line_start = 0;
  // The column of the first word: "trevok" has 6 letters and one blank follows. Both heads in use
  // have it at 7, giving 14. A head without "trevok" would break this sum.
  const std::size_t indent = head.find("trevok") + 7;
  for (const std::string_view w : words) {
    // The 1 is the blank before the word. In the single form's line, the head and the options up
    // to [--report=FILE] fill 74 columns; [--verify] would make 85, over 78, so it starts the next
    // line.
    if (out.size() - line_start + 1 + w.size() > line_width) {
      out += '\n';
      // Set after the line break is added, so that the width test counts the new line's characters
      // only.
      line_start = out.size();
      // One blank short of the indent, since the blank added before every word supplies the last:
      // 13 and 1 put the word at column 14.
      out += std::string(indent - 1, ' ');
    }
    out += ' ';
    out += w;
  }
  return out + '\n';
}

// Gathers one form's usage words in table order and has them wrapped. With image set, only the
// rows marked image_usage are taken and the name is that of a G64 image. The words are views of
// the table and the constants, which last as long as the program, so nothing is copied.
std::string usage_of(form f, std::string_view head, bool image) {
  std::vector<std::string_view> words;
  // The --all row has an empty usage text, so the loop below skips it; it is put in here, without
  // the brackets of an optional word.
  if (f == form::collection) {
    words.emplace_back("--all");
  }
  for (const option_row& o : table) {
    if (o.form == f && !o.usage.empty() && (!image || o.image_usage)) {
      words.push_back(o.usage);
    }
  }
  // The names go last, which the single form also demands of its arguments: there an option after
  // the first name is no longer read as one.
  words.push_back(f == form::collection ? collection_names
                  : f == form::merge    ? merge_names
                  : image               ? image_names
                                        : single_names);
  return wrapped_usage(head, words);
}

// Builds the help's list for one form, a label and its text per row. Rows with an empty label,
// such as the collection's --help, are accepted by the parser but not listed.
std::string option_list(form f) {
  std::string out;
  for (const option_row& o : table) {
    if (o.form != f || o.label.empty()) {
      continue;
    }
    std::string line = "  " + std::string(o.label);
    // Pads to the help column: "--d64[=FILE]" has 12 characters and gets 5 blanks. A label of 17
    // or more still gets one, and the test keeps the unsigned subtraction from wrapping round.
    line += std::string(o.label.size() < label_width ? label_width - o.label.size() : 1, ' ');
    std::string_view help = o.help;
    // Each round moves one line of the help over and drops it with its '\n'. What is left after
    // the last break, or a help of a single line, is added below the loop.
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
      line += help.substr(0, end);
      // The 2 stands for the blanks in front of the label, so continued lines start at column 19,
      // under the first line's text.
      line += '\n' + std::string(2 + label_width, ' ');
    }
    out += line + std::string(help) + '\n';
  }
  return out;
}

// Tells whether an argument is this option, by spelling alone; the form is the caller's to check,
// and whether its values are there is found out afterwards.
bool matches(const option_row& o, std::string_view a) {
  if (o.value == takes::two) {
    // Any option that begins so: "-id 65 0" sets an ID too.
    return a.starts_with(o.name);
  }
  if (a == o.name || (!o.alias.empty() && a == o.alias)) {
    return true;
  }
  // The rest must begin with '=', so "--d64=x" matches where a value is allowed and "--d64x" does
  // not. An option that takes nothing fails here: "--list=x" ends up unknown.
  return o.value != takes::nothing && a.starts_with(o.name) && a.substr(o.name.size()).starts_with('=');
}

} // namespace

// Sorts one form's arguments into options and names, both in the order given, and stops at the
// first wrong one. It neither prints nor acts on an option; judging the values and the number of
// names is left to the caller.
parsed_arguments parse_arguments(form f, std::span<char* const> args) {
  parsed_arguments p;
  bool names_only = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    // In the single form, "disk --list" is therefore two names, the second "--list", and even "--"
    // is a name once one has been read. The other forms let options and names mix until "--". A
    // lone "-" counts as an option, and no row matches it.
    const std::string_view a = args[k];
    // The single form takes its options before the names only.
    if (names_only || !a.starts_with('-') || (f == form::single && !p.names.empty())) {
      p.names.emplace_back(a);
      continue;
    }
    const option_row* row = nullptr;
    for (const option_row& o : table) {
      if (o.form == f && matches(o, a)) {
        row = &o;
        break;
      }
    }
    // Returns what was read so far along with the error. main relies on this: a --version before
    // the wrong argument is still answered, one after it is never reached. wrong_at is an index
    // into args, with which merge quotes the argument.
    const auto wrong = [&](wrong_kind why) {
      p.wrong = why;
      p.wrong_at = k;
      return p;
    };
    if (row == nullptr) {
      return wrong(wrong_kind::unknown);
    }
    // The values start empty, and for takes::maybe without '=' they stay so.
    given g{row->id, {}};
    switch (row->value) {
    case takes::nothing: break;
    case takes::two:
      // The option and its two values make 3. With 4 arguments and the option at index 2, only 2
      // are left, so it is refused before anything past the end is read.
      if (args.size() - k < 3) {
        return wrong(wrong_kind::needs_values);
      }
      g.values = {args[k + 1], args[k + 2]};
      // The loop's own step passes the option, these two its values, so that they are not read
      // again as names or options.
      k += 2;
      break;
    case takes::maybe:
    case takes::value: {
      // The first '=' is the one after the option's name, as matches has made sure, so a value may
      // hold more of them: "--out=a=b" gives "a=b".
      const std::size_t eq = a.find('=');
      if (eq != std::string_view::npos) {
        // "--d64=" is refused here and so is not mistaken for a plain "--d64", whose empty value
        // means the default name.
        if (eq + 1 == a.size()) {
          return wrong(wrong_kind::unknown);
        }
        g.values[0] = std::string(a.substr(eq + 1));
      } else if (row->value == takes::value) {
        // Without spaced, the value must follow '='. With it, the next argument is taken whatever
        // it looks like: in "--jobs --out" the value is "--out".
        if (!row->spaced || k + 1 == args.size()) {
          return wrong(wrong_kind::needs_values);
        }
        g.values[0] = args[++k];
      }
      break;
    }
    }
    // Cannot undo an earlier "--": once this is true, every later argument is taken as a name at
    // the top of the loop and never gets here.
    names_only = row->id == option_id::end;
    p.options.push_back(std::move(g));
  }
  return p;
}

std::string usage_text(form f) { return usage_of(f, "Usage: trevok", false); }

// Holds the usage, text and options of all three forms, whichever was asked about. The second head
// has blanks as wide as "Usage: ", so both single usage lines align and wrap at the same column.
std::string help_text() {
  return usage_of(form::single, "Usage: trevok", false) + usage_of(form::single, "       trevok", true) +
         "\n" + std::string(single_text) + "\n" + option_list(form::single) + "\n" + std::string(single_end) +
         "\n" + usage_of(form::collection, "Usage: trevok", false) + "\n" + std::string(collection_text) +
         "\n" + option_list(form::collection) + "\n" + std::string(collection_end) + "\n" +
         usage_of(form::merge, "Usage: trevok", false) + "\n" + std::string(merge_text) + "\n" +
         option_list(form::merge) + "\n" + std::string(merge_end);
}

// The version is joined in by the preprocessor, so its macro must be a string literal.
// version_text already ends with this banner; a caller prints one or the other.
std::string banner_text() {
  return "\ntrevok is a small stand-alone converter to create a G64 GCR image out\n"
         "of a Sixpack 1541 disk archive. Free software, without any warranty.\n"
         "Version " TREVOK_VERSION_STRING "\n\n";
}

// The GNU way: the program's name and release on the first line, then the
// banner.
std::string version_text() { return "trevok " TREVOK_RELEASE_STRING "\n" + banner_text(); }

} // namespace trevok::cli
