// Reads the platform's resource scripts (.rc) at run time: the DIALOG/DIALOGEX statement with its
// control statements, and the BITMAP statement. Plain C++ over the embedded files. Leaves out
// menus, string tables, icons, version blocks, and the preprocessor beyond #include, #define and
// the #ifdef family; constants come from a built-in table of the platform's names.
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "layer.h"

namespace layer {
namespace {

// The platform's constant names that a resource script may use, as its headers define them.
struct NamedConstant {
  // NameValue compares this with ==, so constants are case-sensitive, unlike the script's
  // keywords, which go through SameWord. A #define of the same name is looked up first and wins
  // over the entry here.
  const char* name;
  long value;
};
// A name found neither here nor among the script's #defines makes Primary fail with "unknown
// name", so a script that uses a further style needs a new row.
const NamedConstant kConstants[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED},
    {"WS_POPUP", WS_POPUP},
    {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", 0x00400000L},
    {"WS_SYSMENU", WS_SYSMENU},
    {"WS_THICKFRAME", WS_THICKFRAME},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
    {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
    {"WS_EX_WINDOWEDGE", WS_EX_WINDOWEDGE},
    {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
    {"DS_MODALFRAME", DS_MODALFRAME},
    {"DS_SETFONT", DS_SETFONT},
    {"DS_CENTER", DS_CENTER},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    {"BS_GROUPBOX", BS_GROUPBOX},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
    {"BS_FLAT", BS_FLAT},
    {"SS_LEFT", 0x0L},
    {"SS_CENTER", 0x1L},
    {"SS_RIGHT", 0x2L},
    {"SS_BITMAP", SS_BITMAP},
    {"SS_CENTERIMAGE", SS_CENTERIMAGE},
    {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
};

// The control statements with a fixed class: their text, id, x, y, cx, cy [, style [, exstyle]].
struct ControlKeyword {
  // Compared as a whole word, ignoring case, so the order of the rows does not matter even though
  // PUSHBUTTON is the tail of DEFPUSHBUTTON.
  const char* keyword;
  const char* className;
  DWORD style;  // the statement's default style, before WS_CHILD | WS_VISIBLE
};
// Control adds WS_CHILD | WS_VISIBLE to a row's style and then applies the script's own style to
// the sum. A script adds bits by naming them and drops a default with NOT, as in NOT WS_TABSTOP
// for a push button.
const ControlKeyword kControlKeywords[] = {
    {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP},
    {"GROUPBOX", "Button", BS_GROUPBOX},
    {"AUTORADIOBUTTON", "Button", BS_AUTORADIOBUTTON | WS_TABSTOP},
    {"AUTOCHECKBOX", "Button", BS_AUTOCHECKBOX | WS_TABSTOP},
    {"LTEXT", "Static", 0x0 | WS_GROUP},
    {"CTEXT", "Static", 0x1 | WS_GROUP},
    {"RTEXT", "Static", 0x2 | WS_GROUP},
};

// Tokenise never produces End; the Parser hands it out through end_ once the tokens have run out.
enum class TokenKind { Name, Number, String, Punct, End };

// One lexical unit. number is meaningful for a Number token alone; text then still holds the
// digits as written, without an L or U suffix, so that an error message can quote them.
struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // name (as written), string contents, or the punctuation character
  long number = 0;
  std::string where;  // "file:line"
};

bool SameWord(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads the script into tokens, running its preprocessor lines as it goes.
class Reader {
 public:
  // Tokens of an included file land at the point of its #include, since the nested Read appends to
  // this same list.
  std::vector<Token> tokens;
  // Holds the replacement text unevaluated. NameValue turns it into a number when the Parser meets
  // the name, which is after the whole script has been read, so a value may mention a name defined
  // further down. #ifdef, by contrast, sees what is defined at its own line.
  std::map<std::string, std::string> defines;
  // Keeps the first failure; see Fail.
  std::string error;

  // Handles one file and calls itself, through Directive, for an included one. Tokens and defines
  // are shared between the levels, but the stack of open conditions is local, so an #ifdef must be
  // closed in the file that opened it. The script itself is depth 0 and depth 8 is the last
  // allowed, which also ends a file that includes itself.
  bool Read(const std::string& fileName, const std::string& text, int depth) {
    if (depth > 8) return Fail(fileName + ": #include nested too deeply");
    // Done on the whole text before it is cut into lines, because a block comment may span several
    // of them.
    std::string source = StripComments(text);
    std::vector<bool> active;  // one entry per open #if; the line is kept when all are true
    size_t pos = 0;
    int line = 0;
    while (pos < source.size() || pos == 0) {
      size_t end = source.find('\n', pos);
      if (end == std::string::npos) end = source.size();
      std::string current = source.substr(pos, end - pos);
      ++line;
      int firstLine = line;
      // A backslash at the end of a line continues it.
      while (!current.empty() && current.back() == '\\' && end < source.size()) {
        current.pop_back();
        size_t next = source.find('\n', end + 1);
        if (next == std::string::npos) next = source.size();
        current += source.substr(end + 1, next - end - 1);
        end = next;
        ++line;
      }
      pos = end + 1;
      std::string where = fileName + ":" + std::to_string(firstLine);
      // An inner condition that holds does not bring lines back while an outer one is false,
      // because all the entries have to be true.
      bool keep = true;
      for (bool a : active) keep = keep && a;
      size_t first = current.find_first_not_of(" \t\r");
      // Directives are looked at even in a skipped region, since the #else or #endif that ends the
      // region is itself one of them. Directive gets keep and decides what to ignore.
      if (first != std::string::npos && current[first] == '#') {
        if (!Directive(current.substr(first + 1), where, keep, &active, depth)) return false;
      } else if (keep) {
        if (!Tokenise(current, where)) return false;
      }
      if (end >= source.size()) break;
    }
    if (!active.empty()) return Fail(fileName + ": #if without #endif");
    return true;
  }

 private:
  // The first message stays, so the most precise one, set where the trouble was found, survives
  // the returns through the callers. The constant false lets a caller fail in a single return
  // statement.
  bool Fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }

  // Removes // and /* */ comments outside strings, keeping line breaks so lines keep their numbers.
  static std::string StripComments(const std::string& text) {
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // A doubled quote inside a string needs no case of its own: the first quote leaves the
      // string and the second enters it again. A // inside a string, as in a path, is copied
      // unchanged.
      if (inString) {
        out += c;
        if (c == '"') inString = false;
        continue;
      }
      if (c == '"') {
        inString = true;
        out += c;
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
        while (i < text.size() && text[i] != '\n') ++i;
        // The newline was consumed by the search for the comment's end, so it is put back to keep
        // the line count.
        if (i < text.size()) out += '\n';
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        i += 2;
        while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
          if (text[i] == '\n') out += '\n';
          ++i;
        }
        ++i;
        out += ' ';
      } else {
        out += c;
      }
    }
    return out;
  }

  // Handles the text after the '#'. The conditionals come first and act whatever keep says; the
  // rest run only in a kept region, so a skipped #define or #include has no effect.
  bool Directive(const std::string& body, const std::string& where, bool keep,
                 std::vector<bool>* active, int depth) {
    size_t i = body.find_first_not_of(" \t");
    if (i == std::string::npos) return true;  // a lone '#'
    size_t j = i;
    while (j < body.size() && std::isalpha(static_cast<unsigned char>(body[j]))) ++j;
    std::string word = body.substr(i, j - i);
    std::string rest = body.substr(j);
    // The trailing '\r' of a file with CRLF line ends is trimmed too; otherwise the test for the
    // closing quote of an #include would see '\r' as the last character, and a #define's value
    // would end in it.
    size_t a = rest.find_first_not_of(" \t\r");
    size_t b = rest.find_last_not_of(" \t\r");
    rest = a == std::string::npos ? "" : rest.substr(a, b - a + 1);
    // The name also stops at '(', which lets #define tell two forms apart: in "F(x)" the
    // parenthesis follows the name directly and the macro is refused, while "F (1)" defines F as
    // "(1)".
    std::string name = rest.substr(0, rest.find_first_of(" \t("));

    if (word == "ifdef" || word == "ifndef") {
      bool defined = defines.count(name) > 0;
      // Pushed even inside a skipped region, so that the matching #endif pops this entry and not
      // the outer one.
      active->push_back(word == "ifdef" ? defined : !defined);
      return true;
    }
    if (word == "else") {
      if (active->empty()) return Fail(where + ": #else without #if");
      active->back() = !active->back();
      return true;
    }
    if (word == "endif") {
      if (active->empty()) return Fail(where + ": #endif without #if");
      active->pop_back();
      return true;
    }
    if (!keep) return true;
    if (word == "define") {
      if (name.empty()) return Fail(where + ": #define without a name");
      if (rest.size() > name.size() && rest[name.size()] == '(')
        return Fail(where + ": macros with parameters are not supported");
      std::string value = rest.substr(name.size());
      size_t v = value.find_first_not_of(" \t");
      // A #define without a value is stored as an empty string. That satisfies #ifdef, but
      // NameValue finds no token in it and reports no value.
      defines[name] = v == std::string::npos ? "" : value.substr(v);
      return true;
    }
    if (word == "undef") {
      defines.erase(name);
      return true;
    }
    if (word == "include") {
      // <...> names the platform's own headers, whose constants are built in.
      if (!rest.empty() && rest[0] == '<') return true;
      if (rest.size() < 2 || rest[0] != '"' || rest.back() != '"')
        return Fail(where + ": #include needs a quoted file name");
      std::string file = rest.substr(1, rest.size() - 2);
      // Files are found among the embedded ones by the name exactly as quoted; the disk is not
      // searched.
      const EmbeddedFile* embedded = FindEmbeddedFile(file);
      if (!embedded) return Fail(where + ": included file " + file + " is not embedded");
      std::string text(reinterpret_cast<const char*>(embedded->data), embedded->size);
      return Read(file, text, depth + 1);
    }
    if (word == "pragma") return true;
    return Fail(where + ": preprocessor directive #" + word + " is not supported");
  }

  // Cuts one logical line into tokens and appends them. Strings have to close on the same line,
  // and a character that starts no known token fails the whole read instead of being skipped.
  bool Tokenise(const std::string& line, const std::string& where) {
    size_t i = 0;
    while (i < line.size()) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (std::isspace(c)) {
        ++i;
        continue;
      }
      Token t;
      t.where = where;
      if (c == '"') {
        t.kind = TokenKind::String;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char d = line[i++];
          if (d == '"') {
            if (i < line.size() && line[i] == '"') {  // "" is a quote inside the string
              t.text += '"';
              ++i;
              continue;
            }
            closed = true;
            break;
          }
          if (d == '\\' && i < line.size()) {
            char e = line[i++];
            t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
          }
          t.text += d;
        }
        if (!closed) return Fail(where + ": unterminated string");
      } else if (std::isdigit(c)) {
        t.kind = TokenKind::Number;
        size_t j = i;
        // Decimal unless the literal starts with 0x; a leading zero does not mean octal, so 010 is
        // ten.
        int base = 10;
        if (c == '0' && j + 1 < line.size() && (line[j + 1] == 'x' || line[j + 1] == 'X')) {
          base = 16;
          j += 2;
        }
        // Hex digits are gathered for decimal numbers as well, so that 12ab is reported as one
        // malformed number instead of being split into 12 and a name ab. For a bare 0x nothing is
        // gathered, and the empty result is refused.
        size_t digits = j;
        while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j]))) ++j;
        std::string number = line.substr(digits, j - digits);
        if (number.empty()) return Fail(where + ": malformed number");
        for (char d : number)
          if (base == 10 && !std::isdigit(static_cast<unsigned char>(d)))
            return Fail(where + ": malformed number " + line.substr(i, j - i));
        t.number = static_cast<long>(std::stoul(number, nullptr, base));
        t.text = line.substr(i, j - i);
        if (j < line.size() &&
            (line[j] == 'L' || line[j] == 'l' || line[j] == 'U' || line[j] == 'u'))
          ++j;
        i = j;
      } else if (std::isalpha(c) || c == '_') {
        t.kind = TokenKind::Name;
        size_t j = i;
        while (j < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
          ++j;
        t.text = line.substr(i, j - i);
        i = j;
      } else if (std::strchr(",|()-+~&{}", c)) {
        t.kind = TokenKind::Punct;
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      } else {
        return Fail(where + ": unexpected character '" + std::string(1, static_cast<char>(c)) +
                    "'");
      }
      tokens.push_back(t);
    }
    return true;
  }
};

// A style expression: bits to set and bits that NOT clears from the statement's defaults.
struct Style {
  // Style bits are kept as unsigned 32-bit values, so sums and differences wrap: -1 + 3 is
  // 0xFFFFFFFF + 3, which gives 2.
  DWORD set = 0;
  // Kept apart from set because the defaults are not known while the expression is being read.
  DWORD clear = 0;
  // Clearing comes last and so beats both the defaults and set. With defaults 0x5, set 0x8 and
  // clear 0x1, the result is 0xD & ~0x1 = 0xC.
  DWORD Apply(DWORD defaults) const { return (defaults | set) & ~clear; }
};

// Recursive descent over the finished token list. The methods return false on failure and leave
// the reason in error, so callers chain them with || and && and stop at the first that fails.
class Parser {
 public:
  // The tokens are taken over but the defines are held by reference, so the map has to outlive the
  // parser.
  Parser(std::vector<Token> tokens, const std::map<std::string, std::string>& defines)
      : tokens_(std::move(tokens)), defines_(defines) {
    end_.kind = TokenKind::End;
    // Running out of input is reported at the position of the last token, the nearest place a
    // reader of the script can look.
    end_.where = tokens_.empty() ? "end of script" : tokens_.back().where;
  }

  std::string error;

  // Reads statements of the form NAME TYPE body until the tokens end, appending one Resource for
  // each. On failure the resources read so far stay in the list; ParseResourceScript discards
  // them.
  bool Script(std::vector<Resource>* resources) {
    while (!AtEnd()) {
      if (IsWord("LANGUAGE")) {  // a language for what follows: one language is provided
        Next();
        long ignored;
        if (!Number(&ignored) || !Comma() || !Number(&ignored)) return false;
        continue;
      }
      Resource r;
      // The reference stays valid while more tokens are read, because tokens_ does not change
      // after construction.
      const Token& name = Next();
      if (name.kind == TokenKind::Number) {
        r.ordinal = static_cast<int>(name.number);
      } else if (name.kind == TokenKind::Name) {
        long value;
        // A name with a numeric value makes a numbered resource: after #define IDD_MAIN 101,
        // "IDD_MAIN DIALOG" gets ordinal 101. Without a value the name itself identifies the
        // resource, stored in upper case.
        if (NameValue(name.text, &value, 0))
          r.ordinal = static_cast<int>(value);
        else
          r.name = Upper(name.text);
      } else {
        return Fail(name, "a resource name");
      }
      const Token& type = Next();
      if (type.kind != TokenKind::Name) return Fail(type, "a resource type");
      if (SameWord(type.text, "BITMAP")) {
        r.type = ResourceType::Bitmap;
        SkipMemoryOptions();
        const Token& file = Next();
        if (file.kind != TokenKind::String) return Fail(file, "the bitmap's file name");
        r.file = file.text;
      } else if (SameWord(type.text, "DIALOG") || SameWord(type.text, "DIALOGEX")) {
        r.type = ResourceType::Dialog;
        SkipMemoryOptions();
        if (!Dialog(SameWord(type.text, "DIALOGEX"), &r.dialog)) return false;
      } else {
        return Fail(type, "DIALOG, DIALOGEX or BITMAP (other resource types are not supported)");
      }
      resources->push_back(std::move(r));
    }
    return true;
  }

 private:
  std::vector<Token> tokens_;
  const std::map<std::string, std::string>& defines_;
  size_t at_ = 0;
  Token end_;

  bool AtEnd() const { return at_ >= tokens_.size(); }
  // At the end both Peek and Next return end_, so callers can test the kind without checking AtEnd
  // first, and repeated calls do not run past the list.
  const Token& Peek() const { return AtEnd() ? end_ : tokens_[at_]; }
  const Token& Next() { return AtEnd() ? end_ : tokens_[at_++]; }
  bool IsWord(const char* word) const {
    return Peek().kind == TokenKind::Name && SameWord(Peek().text, word);
  }
  bool IsPunct(char c) const { return Peek().kind == TokenKind::Punct && Peek().text[0] == c; }

  bool Fail(const Token& at, const std::string& wanted) {
    if (error.empty()) {
      std::string found = at.kind == TokenKind::End      ? "the end of the script"
                          : at.kind == TokenKind::String ? "\"" + at.text + "\""
                                                         : at.text;
      error = at.where + ": expected " + wanted + ", found " + found;
    }
    return false;
  }

  bool Comma() {
    if (IsPunct(',')) {
      Next();
      return true;
    }
    return Fail(Peek(), "','");
  }

  void SkipMemoryOptions() {
    static const char* options[] = {"MOVEABLE", "FIXED",      "PURE",       "IMPURE",
                                    "PRELOAD",  "LOADONCALL", "DISCARDABLE"};
    // Accepts the options in any order and number. Each further pass follows a consumed token, so
    // the loop ends.
    for (bool again = true; again;) {
      again = false;
      for (const char* o : options)
        if (IsWord(o)) {
          Next();
          again = true;
        }
    }
  }

  // A name's value: a #define (evaluated in turn), else one of the platform's constants.
  bool NameValue(const std::string& name, long* value, int depth) {
    auto d = defines_.find(name);
    if (d != defines_.end()) {
      // Ends a definition that refers to itself, directly or through others; depth grows by one
      // for each #define entered.
      if (depth > 16) return false;
      Reader reader;
      // Passing 8, the deepest level Read accepts, means a definition's text cannot include a
      // file.
      if (!reader.Read("#define " + name, d->second, 8) || reader.tokens.empty()) return false;
      Parser inner(reader.tokens, defines_);
      Style style;
      if (!inner.Expression(&style, depth + 1) || !inner.AtEnd()) return false;
      // A negative number (IDC_STATIC) keeps its sign.
      *value = static_cast<long>(static_cast<int32_t>(style.set));
      return true;
    }
    for (const NamedConstant& c : kConstants)
      if (name == c.name) {
        *value = c.value;
        return true;
      }
    return false;
  }

  // Reads one operand. A minus or ~ binds to the operand right after it, before Expression applies
  // the next operator, so -1 + 3 is 2 and not -4.
  bool Primary(long* value, int depth) {
    const Token& t = Next();
    if (t.kind == TokenKind::Number) {
      *value = t.number;
      return true;
    }
    if (t.kind == TokenKind::Name) {
      if (NameValue(t.text, value, depth)) return true;
      if (error.empty()) error = t.where + ": unknown name " + t.text;
      return false;
    }
    if (t.kind == TokenKind::Punct && t.text == "-") {
      if (!Primary(value, depth)) return false;
      *value = -*value;
      return true;
    }
    if (t.kind == TokenKind::Punct && t.text == "~") {
      if (!Primary(value, depth)) return false;
      *value = static_cast<long>(~static_cast<DWORD>(*value));
      return true;
    }
    if (t.kind == TokenKind::Punct && t.text == "(") {
      // A fresh Style lets the group be worked out by itself, so the operator in front of it
      // applies to the finished value: in 8 - (1 + 2) the result is 5.
      Style inner;
      if (!Expression(&inner, depth)) return false;
      if (!IsPunct(')')) return Fail(Peek(), "')'");
      Next();
      *value = static_cast<long>(static_cast<int32_t>(inner.set));
      return true;
    }
    return Fail(t, "a number or a name");
  }

  // expression: term { ('|' | '+' | '-' | '&') term }, where a term may be NOT term, which
  // clears its bits from everything before it and from the statement's defaults.
  bool Expression(Style* style, int depth = 0) {
    // Starting with '|' on an empty set makes the first term the initial value.
    char op = '|';
    for (;;) {
      bool negate = false;
      if (IsWord("NOT")) {
        Next();
        negate = true;
      }
      long v;
      if (!Primary(&v, depth)) return false;
      DWORD bits = static_cast<DWORD>(v);
      if (negate) {
        style->set &= ~bits;
        // Recorded for Apply as well; set holds just the script's own bits, and a default such as
        // WS_VISIBLE is not among them.
        style->clear |= bits;
      } else if (op == '|') {
        style->set |= bits;
      } else if (op == '+') {
        style->set += bits;
      } else if (op == '-') {
        style->set -= bits;
      } else {
        style->set &= bits;
      }
      if (Peek().kind == TokenKind::Punct && std::strchr("|+-&", Peek().text[0])) {
        op = Next().text[0];
        continue;
      }
      return true;
    }
  }

  // Goes through 32 bits and back to signed, so an id written as -1 comes out as -1 even where
  // long is 64 bits wide.
  bool Number(long* value) {
    Style style;
    if (!Expression(&style)) return false;
    *value = static_cast<long>(static_cast<int32_t>(style.set));
    return true;
  }

  bool Int(int* value) {
    long v;
    if (!Number(&v)) return false;
    *value = static_cast<int>(v);
    return true;
  }

  bool Rect(int* x, int* y, int* width, int* height) {
    return Int(x) && Comma() && Int(y) && Comma() && Int(width) && Comma() && Int(height);
  }

  bool String(std::string* out) {
    const Token& t = Next();
    if (t.kind != TokenKind::String) return Fail(t, "a quoted string");
    *out = t.text;
    return true;
  }

  // Reads the rectangle, then the options in any order up to BEGIN or '{', then the controls up to
  // END or '}'. If the script ends early, the End token is refused as an option or as a control,
  // so neither loop runs on.
  bool Dialog(bool extended, DialogTemplate* d) {
    if (!Rect(&d->x, &d->y, &d->width, &d->height)) return false;
    long helpId;
    // The help id is read to get past it and then dropped. In a plain DIALOG the comma is left in
    // place and refused as an unexpected option.
    if (extended && IsPunct(',')) {
      Next();
      if (!Number(&helpId)) return false;
    }
    // Without a STYLE statement a dialog is a captioned popup, as the platform's compiler makes it.
    bool styled = false;
    Style style;
    for (;;) {
      if (IsWord("BEGIN") || IsPunct('{')) break;
      const Token& option = Next();
      if (option.kind != TokenKind::Name) return Fail(option, "a dialog option or BEGIN");
      std::string word = Upper(option.text);
      if (word == "STYLE") {
        styled = true;
        if (!Expression(&style)) return false;
      } else if (word == "EXSTYLE") {
        Style ex;
        if (!Expression(&ex)) return false;
        d->exStyle = ex.set;
      } else if (word == "CAPTION") {
        if (!String(&d->caption)) return false;
      } else if (word == "FONT") {
        if (!Int(&d->pointSize) || !Comma() || !String(&d->faceName)) return false;
        // Weight and italic come as a pair, with an optional charset that is read and dropped. A
        // plain DIALOG takes just the size and the face name.
        if (extended && IsPunct(',')) {
          Next();
          long italic, charset;
          if (!Int(&d->weight) || !Comma() || !Number(&italic)) return false;
          d->italic = italic != 0;
          if (IsPunct(',')) {
            Next();
            if (!Number(&charset)) return false;
          }
        }
      } else if (word == "LANGUAGE") {
        long ignored;
        if (!Number(&ignored) || !Comma() || !Number(&ignored)) return false;
      } else if (word == "CHARACTERISTICS" || word == "VERSION") {
        long ignored;
        if (!Number(&ignored)) return false;
      } else {
        return Fail(option, "STYLE, EXSTYLE, CAPTION, FONT or BEGIN");
      }
    }
    // Settled after all the options are read, because STYLE may come before or after CAPTION and
    // FONT. A caption that is not empty and a positive point size then add their style bits even
    // when STYLE did not name them.
    d->style = styled ? style.set : (WS_POPUP | WS_BORDER | WS_SYSMENU);
    if (!d->caption.empty()) d->style |= WS_CAPTION;
    if (d->pointSize > 0) d->style |= DS_SETFONT;
    Next();  // BEGIN
    for (;;) {
      if (IsWord("END") || IsPunct('}')) {
        Next();
        return true;
      }
      DialogControl c;
      if (!Control(extended, &c)) return false;
      d->controls.push_back(std::move(c));
    }
  }

  // The control's text: a quoted string, or a number naming a resource (a picture's bitmap).
  bool ControlText(DialogControl* c) {
    if (Peek().kind == TokenKind::String) return String(&c->text);
    long ordinal;
    if (!Number(&ordinal)) return false;
    // Stored in both forms: for a picture with bitmap 105, textOrdinal is 105 and text is "#105".
    c->textOrdinal = static_cast<int>(ordinal);
    c->text = "#" + std::to_string(ordinal);
    return true;
  }

  // The optional tail of a control statement: [, exstyle [, helpId]] (the help id in DIALOGEX
  // only; it is read and dropped).
  bool OptionalExStyle(bool extended, DialogControl* c) {
    if (!IsPunct(',')) return true;
    Next();
    Style ex;
    if (!Expression(&ex)) return false;
    c->exStyle = ex.set;
    long helpId;
    if (extended && IsPunct(',')) {
      Next();
      if (!Number(&helpId)) return false;
    }
    return true;
  }

  // The optional tail of the short control statements: [, style [, exstyle [, helpId]]].
  bool OptionalExtras(bool extended, DWORD defaults, DialogControl* c) {
    Style style;
    if (IsPunct(',')) {
      Next();
      if (!Expression(&style) || !OptionalExStyle(extended, c)) return false;
    }
    // Runs without a style in the script too; style is then empty and the defaults pass through
    // unchanged.
    c->style = style.Apply(defaults);
    return true;
  }

  // Reads one control statement. The order of the fields differs: CONTROL gives its style before
  // the rectangle and starts from child and visible alone, while the short statements give it
  // after the rectangle, optionally, on top of their row's defaults.
  bool Control(bool extended, DialogControl* c) {
    const Token& keyword = Next();
    if (keyword.kind != TokenKind::Name) return Fail(keyword, "a control statement or END");
    const DWORD base = WS_CHILD | WS_VISIBLE;
    if (SameWord(keyword.text, "CONTROL")) {
      // CONTROL text, id, class, style, x, y, cx, cy [, exstyle [, helpId]]
      if (!ControlText(c) || !Comma() || !Int(&c->id) || !Comma()) return false;
      const Token& cls = Next();
      if (cls.kind == TokenKind::String || cls.kind == TokenKind::Name)
        c->className = cls.text;
      else
        return Fail(cls, "a window class");
      // Gives the two known classes the same spelling as kControlKeywords, however the script
      // writes them; any other class name is kept as written.
      if (SameWord(c->className, "BUTTON")) c->className = "Button";
      if (SameWord(c->className, "STATIC")) c->className = "Static";
      Style style;
      if (!Comma() || !Expression(&style) || !Comma()) return false;
      if (!Rect(&c->x, &c->y, &c->width, &c->height)) return false;
      c->style = style.Apply(base);
      return OptionalExStyle(extended, c);
    }
    for (const ControlKeyword& k : kControlKeywords) {
      if (!SameWord(keyword.text, k.keyword)) continue;
      c->className = k.className;
      if (!ControlText(c) || !Comma() || !Int(&c->id) || !Comma()) return false;
      if (!Rect(&c->x, &c->y, &c->width, &c->height)) return false;
      return OptionalExtras(extended, base | k.style, c);
    }
    return Fail(keyword,
                "a control statement (CONTROL, DEFPUSHBUTTON, PUSHBUTTON, GROUPBOX, "
                "AUTORADIOBUTTON, AUTOCHECKBOX, LTEXT, CTEXT, RTEXT) or END");
  }
};

}  // namespace

// Reads the whole script into tokens first and parses afterwards, and reports the failure of
// whichever stage stopped. error may be null. *resources is replaced, not added to, and only on
// success, so a failed call leaves the caller's list as it was.
bool ParseResourceScript(const std::string& fileName, const std::string& text,
                         std::vector<Resource>* resources, std::string* error) {
  Reader reader;
  if (!reader.Read(fileName, text, 0)) {
    if (error) *error = reader.error;
    return false;
  }
  // reader has to stay alive until the parser is done: its tokens are moved out, but its defines
  // are used in place.
  Parser parser(std::move(reader.tokens), reader.defines);
  std::vector<Resource> parsed;
  if (!parser.Script(&parsed)) {
    if (error) *error = parser.error;
    return false;
  }
  *resources = std::move(parsed);
  return true;
}

}  // namespace layer
