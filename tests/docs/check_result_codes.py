#!/usr/bin/env python3
"""Fails when a SignBridge export can return a result code that the
integrators' reference (docs/result-codes.md) does not list for it.

The reference holds, between "<!-- result-codes:begin -->" and
"<!-- result-codes:end -->", one table row per export: the export's name in
backticks, then its codes as decimal numbers and ranges ("1092-1095").
Every export named in signbridge/SignBridge.def must have a row.

How the codes an export can return are derived from the sources (the product
folders only; the POSIX stand-ins of the platform layer are left out, since
the product runs on the Win32 one):

- Function definitions are found with a small C++ tokenizer (comments,
  strings and preprocessor lines removed). Functions are known by their bare
  name; a name defined more than once stands for all its definitions.
- From the export's function, the walk follows the calls whose value can
  become the caller's result: calls in a return expression, or in what is
  assigned to a variable that a return expression names (the variables it
  names through such assignments too). It does not follow a call whose value
  is consumed where it stands: compared (==, !=, <, >, <=, >=), negated (!),
  joined by && or ||, or used as the condition of ?:. So CryptSign's inner
  signing code, which it logs and turns into 6001, is not followed; nor is
  Repair's, which turns every repair into 1 or 0. Functions named as an
  argument (thread procedures, dialog procedures, callbacks) are followed as
  well, since what they set can come back through shared state.
- In each function reached, a code is: every use of a constant of namespace
  `result` (common/ResultCodes.h), wherever it stands, unless it is compared
  or a case label; and, inside return expressions and the assignments above,
  every named constant or array of constants, and every literal, whose value
  has four decimal digits (1000-9999). A constant declared inside a function
  that is not a result code (a buffer size, say) would have to be returned to
  count.

Limits, on purpose: values that pass through from CryptoAPI or the key (the
platform's last error), and small values such as a dialog's raw outcome (1,
-1) or the key check's 3, are not derived; the reference lists them in prose.
A code that travels only through an out-argument or a global set by a
function the walk does not reach is missed. A name defined twice may add the
codes of the other definition: such a code then has to be listed or the
definitions named apart.

--self-test FIXTURE runs the derivation on a small source tree whose expected
codes per export are written beside it, and the check on its reference,
whose missing codes are known: the test of this test.
"""

import argparse
import os
import re
import sys

PRODUCT_FOLDERS = ("signbridge", "certsign", "envcheck", "common", "keydevice", "pinui", "nssenv")
EXCLUDED_PARTS = ("/posix/", "/testing/")
SOURCE_SUFFIXES = (".cpp", ".h")

COMPARE = {"==", "!=", "<", ">", "<=", ">="}
CONSUMERS = COMPARE | {"&&", "||", "?", "!"}
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "case", "catch", "alignof", "decltype",
    "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "new", "delete", "throw",
    "defined", "noexcept", "alignas", "static_assert",
}
CONTAINER_WORDS = {"namespace", "struct", "class", "union", "enum", "extern"}

TOKEN = re.compile(
    r"[A-Za-z_]\w*|0[xX][0-9A-Fa-f']+[uUlL]*|\d[\d']*[uUlL]*|::|->|==|!=|<=|>=|&&|\|\||[-+*/%&|^]=|<<|>>|\+\+|--|\S")


def strip_source(text):
    """Removes comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i += 1
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
            continue
        if c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "' '")
            i = j + 1
            continue
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def tokenize(text):
    return TOKEN.findall(strip_source(text))


def int_value(token):
    try:
        return int(token.replace("'", "").rstrip("uUlL"), 0)
    except ValueError:
        return None


def match_forward(tokens, i):
    """Index of the bracket closing the one at i."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    opening, closing = tokens[i], pairs[tokens[i]]
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j] == opening:
            depth += 1
        elif tokens[j] == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def match_backward(tokens, i):
    """Index of the "(" that the ")" at i closes."""
    depth = 0
    for j in range(i, -1, -1):
        if tokens[j] == ")":
            depth += 1
        elif tokens[j] == "(":
            depth -= 1
            if depth == 0:
                return j
    return 0


class Source:
    """Function bodies and integer constants of a source tree."""

    def __init__(self):
        self.functions = {}  # name -> list of body token lists
        self.constants = {}  # name -> list of values (an array has several)
        self.result_codes = {}  # name in namespace result -> value

    def add_file(self, path, text):
        tokens = tokenize(text)
        self._collect_constants(tokens, in_result="ResultCodes.h" in path)
        self._collect_functions(tokens)

    def _collect_constants(self, tokens, in_result):
        for i, t in enumerate(tokens):
            if t not in ("constexpr", "const"):
                continue
            # const/constexpr ... NAME [ ... ] = VALUE or { VALUES }
            j = i + 1
            while j < len(tokens) and tokens[j] not in ("=", ";", "(", "{", ")"):
                j += 1
            if j >= len(tokens) or tokens[j] != "=":
                continue
            k = j - 1
            if tokens[k] == "]":
                while k > i and tokens[k] != "[":
                    k -= 1
                k -= 1
            name = tokens[k]
            if not re.match(r"[A-Za-z_]\w*$", name):
                continue
            if tokens[j + 1] == "{":
                end = match_forward(tokens, j + 1)
                values = [int_value(v) for v in tokens[j + 2:end]]
                values = [v for v in values if v is not None]
                if values:
                    self.constants.setdefault(name, []).extend(values)
            elif j + 2 < len(tokens) and tokens[j + 2] == ";":
                value = int_value(tokens[j + 1])
                if value is not None:
                    self.constants.setdefault(name, []).append(value)
                    if in_result:
                        self.result_codes[name] = value

    def _collect_functions(self, tokens):
        i, n = 0, len(tokens)
        statement_start = 0
        while i < n:
            t = tokens[i]
            if t in (";", "}"):
                statement_start = i + 1
            elif t == "{":
                end = match_forward(tokens, i)
                head = tokens[statement_start:i]
                k = i - 1
                while k >= 0 and tokens[k] in ("const", "noexcept", "override", "final"):
                    k -= 1
                if any(w in CONTAINER_WORDS for w in head) and not (k >= 0 and tokens[k] == ")"):
                    statement_start = i + 1  # descend into the namespace or class
                elif k >= 0 and tokens[k] == ")":
                    opening = match_backward(tokens, k)
                    # A constructor's initialiser list: find the parameter list.
                    colon = None
                    for m in range(statement_start, opening):
                        if tokens[m] == ":" and m > statement_start and tokens[m - 1] == ")":
                            colon = m - 1
                            break
                    if colon is not None:
                        opening = match_backward(tokens, colon)
                    name = tokens[opening - 1] if opening > 0 else ""
                    if re.match(r"[A-Za-z_~]\w*$", name) and name not in KEYWORDS:
                        self.functions.setdefault(name, []).append(tokens[i + 1:end])
                    i = end
                    statement_start = end + 1
                else:
                    i = end  # an initialiser or a body we do not model
                    statement_start = end + 1
            i += 1


def expression_end(tokens, start):
    """End (exclusive) of the expression that starts at start."""
    depth = 0
    for j in range(start, len(tokens)):
        t = tokens[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            if depth == 0:
                return j
            depth -= 1
        elif depth == 0 and t in (";", ","):
            return j
    return len(tokens)


def qualified_start(tokens, i):
    """Start of NAME's qualification (ns::obj.member->NAME)."""
    while i >= 2 and tokens[i - 1] in ("::", ".", "->") and re.match(r"[A-Za-z_]\w*$|\)$", tokens[i - 2]):
        i -= 2
        if tokens[i] == ")":
            i = match_backward(tokens, i)
            if i > 0:
                i -= 1
    if i >= 1 and tokens[i - 1] == "::":
        i -= 1
    return i


def is_consumed(tokens, first, last, lo, hi):
    """Whether the value of tokens[first:last+1] is consumed where it stands."""
    after = tokens[last + 1] if last + 1 < hi else None
    before = tokens[first - 1] if first - 1 >= lo else None
    return after in CONSUMERS or before in CONSUMERS


class FunctionFlow:
    """What one function body can hand back as its value."""

    def __init__(self, source, body):
        self.source = source
        self.body = body
        self.value_spans = []
        self._find_value_spans()

    def _returns(self):
        for i, t in enumerate(self.body):
            if t == "return":
                yield (i + 1, expression_end(self.body, i + 1))

    def _assignments(self):
        for i, t in enumerate(self.body):
            if t == "=" and i > 0 and re.match(r"[A-Za-z_]\w*$", self.body[i - 1]):
                yield self.body[i - 1], (i + 1, expression_end(self.body, i + 1)), False
            elif t == "{" and i > 1 and re.match(r"[A-Za-z_]\w*$", self.body[i - 1]) \
                    and re.match(r"[A-Za-z_>]", self.body[i - 2]) and self.body[i - 2] not in KEYWORDS:
                # T name{...}: a record built from its members
                yield self.body[i - 1], (i + 1, match_forward(self.body, i)), True

    def _top_level_names(self, span):
        lo, hi = span
        depth = 0
        for j in range(lo, hi):
            t = self.body[j]
            if t in ("(", "[", "{"):
                depth += 1
            elif t in (")", "]", "}"):
                depth -= 1
            elif re.match(r"[A-Za-z_]\w*$", t):
                nxt = self.body[j + 1] if j + 1 < hi else None
                prev = self.body[j - 1] if j > lo else None
                if depth == 0 and nxt not in ("(", "::", ".", "->") and prev not in ("::", ".", "->"):
                    yield t, False
                elif depth > 0 and prev in ("(", ",") and nxt in (",", ")"):
                    # A record handed to a call may carry a code into it (a
                    # search's "not found" code, say).
                    yield t, True

    def _find_value_spans(self):
        spans = list(self._returns())
        assignments = list(self._assignments())
        values, records = set(), set()

        def note(span):
            added = False
            for name, as_argument in self._top_level_names(span):
                target = records if as_argument else values
                if name not in target:
                    target.add(name)
                    added = True
            return added

        for span in spans:
            note(span)
        changed = True
        while changed:
            changed = False
            for name, span, is_record in assignments:
                if span in spans:
                    continue
                if name in values or (is_record and name in records):
                    spans.append(span)
                    changed |= note(span)
                    changed = True
        self.value_spans = spans

    def calls(self):
        """Called functions whose value can become this function's."""
        found = set()
        for lo, hi in self.value_spans:
            depth = 0
            j = lo
            while j < hi:
                t = self.body[j]
                if t == "(" and j > lo and re.match(r"[A-Za-z_]\w*$", self.body[j - 1]) \
                        and self.body[j - 1] not in KEYWORDS:
                    name = self.body[j - 1]
                    close = match_forward(self.body, j)
                    first = qualified_start(self.body, j - 1)
                    if depth == 0 and name in self.source.functions and \
                            not is_consumed(self.body, max(first, lo), close, lo, hi):
                        found.add(name)
                    depth += 1
                elif t == "(":
                    # A grouping or a cast's parenthesis hands its value on.
                    pass
                elif t == ")":
                    if depth > 0 and self._closes_call(j):
                        depth -= 1
                j += 1
        return found

    def _closes_call(self, j):
        opening = match_backward(self.body, j)
        return opening > 0 and re.match(r"[A-Za-z_]\w*$", self.body[opening - 1]) is not None \
            and self.body[opening - 1] not in KEYWORDS

    def callbacks(self):
        """Functions of ours named as an argument rather than called."""
        found = set()
        for j, t in enumerate(self.body):
            if t in self.source.functions and 0 < j < len(self.body) - 1 and \
                    self.body[j - 1] in ("(", ",", "&") and self.body[j + 1] in (",", ")"):
                found.add(t)
        return found

    def codes(self):
        found = set()
        body = self.body
        # The result table's constants wherever they stand, unless compared.
        for j, t in enumerate(body):
            if t == "result" and j + 2 < len(body) and body[j + 1] == "::" \
                    and body[j + 2] in self.source.result_codes:
                before = body[j - 1] if j > 0 else None
                after = body[j + 3] if j + 3 < len(body) else None
                if before in COMPARE or after in COMPARE or before == "case":
                    continue
                found.add(self.source.result_codes[body[j + 2]])
        # Four-digit constants and literals where a value is handed back.
        for lo, hi in self.value_spans:
            call_depth = 0
            for j in range(lo, hi):
                t = body[j]
                if t == "(" and j > lo and re.match(r"[A-Za-z_]\w*$", body[j - 1]) and body[j - 1] not in KEYWORDS:
                    call_depth += 1
                elif t == ")" and call_depth > 0 and self._closes_call(j):
                    call_depth -= 1
                if call_depth > 0:
                    continue  # an argument: the callee decides what comes back
                before = body[j - 1] if j > lo else None
                after = body[j + 1] if j + 1 < hi else None
                if before in COMPARE or after in COMPARE:
                    continue
                if after == "[" and t in self.source.constants:
                    close = match_forward(body, j + 1)
                    after = body[close + 1] if close + 1 < hi else None
                    if after in COMPARE:
                        continue
                    values = self.source.constants[t]
                elif t in self.source.constants and after != "(":
                    values = self.source.constants[t]
                else:
                    value = int_value(t)
                    values = [] if value is None else [value]
                found.update(v for v in values if 1000 <= v <= 9999)
        return found


def load_source(root):
    source = Source()
    for folder in PRODUCT_FOLDERS:
        base = os.path.join(root, folder)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                path = os.path.join(directory, name)
                rel = "/" + os.path.relpath(path, root).replace(os.sep, "/")
                if not name.endswith(SOURCE_SUFFIXES) or any(p in rel for p in EXCLUDED_PARTS):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    source.add_file(rel, f.read())
    return source


def export_names(root):
    with open(os.path.join(root, "signbridge", "SignBridge.def"), encoding="utf-8") as f:
        text = f.read()
    body = text.split("EXPORTS", 1)[1] if "EXPORTS" in text else ""
    return [line.split()[0] for line in body.splitlines() if line.strip() and not line.strip().startswith(";")]


def derive(source, export):
    """The codes an export can return, as far as the walk above sees."""
    seen, pending, codes = set(), [export], set()
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        for body in source.functions.get(name, []):
            flow = FunctionFlow(source, body)
            codes |= flow.codes()
            pending.extend(flow.calls() | flow.callbacks())
    return codes


def parse_codes(text):
    codes = set()
    for item in re.split(r"[,\s]+", text.strip()):
        if not item:
            continue
        m = re.fullmatch(r"(\d+)(?:[-\u2013](\d+))?", item)
        if not m:
            raise ValueError("not a code or a range: %r" % item)
        first = int(m.group(1))
        last = int(m.group(2)) if m.group(2) else first
        codes.update(range(first, last + 1))
    return codes


def read_reference(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- result-codes:begin -->(.*?)<!-- result-codes:end -->", text, re.S)
    if not m:
        raise ValueError("%s: no result-codes table" % path)
    table = {}
    for line in m.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        name = re.match(r"`(\w+)`", cells[0]) if len(cells) >= 2 else None
        if name:
            table[name.group(1)] = parse_codes(cells[1])
    return table


def check(root, reference):
    """Lines naming each export's codes that the reference lacks."""
    source = load_source(root)
    table = read_reference(reference)
    problems = []
    for export in export_names(root):
        if export not in source.functions:
            problems.append("%s: no definition found in the sources" % export)
            continue
        if export not in table:
            problems.append("%s: no row in the reference" % export)
            continue
        missing = sorted(derive(source, export) - table[export])
        if missing:
            problems.append("%s can return %s, which the reference does not list" %
                            (export, ", ".join(map(str, missing))))
    return problems


def self_test(fixture):
    """The derivation on the fixture against its expected codes, then the
    check against a reference whose omissions are known."""
    failures = []
    source = load_source(fixture)
    expected = read_reference(os.path.join(fixture, "expected-derivation.md"))
    for export in export_names(fixture):
        got = derive(source, export)
        if got != expected.get(export):
            failures.append("derivation of %s: got %s, expected %s" %
                            (export, sorted(got), sorted(expected.get(export, set()))))
    with open(os.path.join(fixture, "expected-problems.txt"), encoding="utf-8") as f:
        wanted = [line.rstrip("\n") for line in f if line.strip()]
    got = check(fixture, os.path.join(fixture, "reference.md"))
    if got != wanted:
        failures.append("check of the fixture's reference:\n  got      %s\n  expected %s" % (got, wanted))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source")
    parser.add_argument("--reference")
    parser.add_argument("--self-test", dest="fixture")
    args = parser.parse_args()
    if args.fixture:
        failures = self_test(args.fixture)
        for line in failures:
            print("FAIL:", line)
        if failures:
            return 1
        print("derivation ok")
        return 0
    problems = check(args.source, args.reference)
    for line in problems:
        print("FAIL:", line)
    if problems:
        return 1
    source = load_source(args.source)
    for export in export_names(args.source):
        print("%s: %s" % (export, " ".join(map(str, sorted(derive(source, export))))))
    print("result codes ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
