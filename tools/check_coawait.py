#!/usr/bin/env python3
"""Fails on the co_await forms GCC 12 miscompiles.

GCC 12 destroys a temporary built inside the argument list of an awaited call twice, so
`co_await f(Thing{...})` or `co_await f([x] { ... })` frees what the callee still holds.
Naming the task first (`auto task = f(...); co_await task;`) is safe. Flagged inside the
parentheses of `co_await ...(...)`: a braced temporary, and a lambda that captures.

    check_coawait.py PATH...            check .cpp/.h files (folders searched), exit 1 on a find
    check_coawait.py --self-test DIR    check the fixtures in DIR: each line marked with the
                                        comment "expect-finding" must be found, and no other
"""

import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc')


def blank_comments_and_literals(text):
    """The text with comments and string/char literals replaced by spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            out.append(' ' * (end - i))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
        elif c == '"' or c == "'":
            raw = re.match(r'R"([^(\s]*)\(', text[i - 1:i + 20]) if i > 0 and text[i - 1] == 'R' else None
            if c == '"' and raw:
                close = ')' + raw.group(1) + '"'
                end = text.find(close, i)
                end = n if end < 0 else end + len(close)
            else:
                end = i + 1
                while end < n and text[end] != c and text[end] != '\n':
                    end += 2 if text[end] == '\\' else 1
                end = min(end + 1, n)
            out.append(c + re.sub(r'[^\n]', ' ', text[i + 1:end - 1]) + c if end - i >= 2 else c)
            i = end
        else:
            out.append(c)
            i += 1
    return ''.join(out)


CLOSING = {'(': ')', '[': ']', '{': '}'}


def skip_balanced(code, i):
    """Index just past the bracket group that opens at code[i]."""
    stack = [CLOSING[code[i]]]
    i += 1
    while i < len(code) and stack:
        c = code[i]
        if c in CLOSING:
            stack.append(CLOSING[c])
        elif stack and c == stack[-1]:
            stack.pop()
        i += 1
    return i


def previous_significant(code, i):
    j = i - 1
    while j >= 0 and code[j].isspace():
        j -= 1
    return code[j] if j >= 0 else ''


def findings_in_arguments(code, start, end):
    """(offset, what) for each risky form between start and end (inside a call's parentheses)."""
    found = []
    i = start
    while i < end:
        c = code[i]
        if c == '[' and previous_significant(code, i) in ('(', ',', '=', '{', '', ':', '?'):
            close = skip_balanced(code, i)
            captures = code[i + 1:close - 1].strip()
            if captures:
                found.append((i, 'a capturing lambda'))
            # Skip the lambda's parameters, specifiers and body: its own co_awaits are checked
            # where they stand.
            j = close
            while j < end and code[j] != '{':
                j = skip_balanced(code, j) if code[j] in '([' else j + 1
            i = skip_balanced(code, j) if j < end else j
        elif c == '{':
            found.append((i, 'a braced temporary'))
            i = skip_balanced(code, i)
        else:
            i += 1
    return found


IDENTIFIER = re.compile(r'[A-Za-z_][A-Za-z_0-9]*')


def awaited_calls(code, i):
    """(open, close) of each call's parentheses in the postfix expression starting at code[i]."""
    calls = []
    n = len(code)
    while i < n and code[i].isspace():
        i += 1
    while i < n:
        c = code[i]
        m = IDENTIFIER.match(code, i)
        if m:
            i = m.end()
        elif code.startswith('::', i) or code.startswith('->', i):
            i += 2
        elif c == '.':
            i += 1
        elif c == '<':
            # Template arguments when they close before anything an expression would hold.
            depth, j = 0, i
            while j < n:
                if code[j] == '<':
                    depth += 1
                elif code[j] == '>':
                    depth -= 1
                    if depth == 0:
                        break
                elif code[j] in ';{}':
                    return calls
                j += 1
            if j >= n:
                return calls
            i = j + 1
        elif c == '(':
            close = skip_balanced(code, i)
            calls.append((i + 1, close - 1))
            i = close
        elif c == '[':
            i = skip_balanced(code, i)
        elif c == '{':
            i = skip_balanced(code, i)  # an awaiter built in place: not inside a call
        else:
            break
        # A postfix expression may go on after blanks or on the next line (a chained call).
        while i < n and code[i].isspace():
            i += 1
    return calls


def check_text(text):
    """Sorted (line, what) of every risky form in one file's text."""
    code = blank_comments_and_literals(text)
    results = set()
    for m in re.finditer(r'\bco_await\b', code):
        for start, end in awaited_calls(code, m.end()):
            for offset, what in findings_in_arguments(code, start, end):
                results.add((code.count('\n', 0, offset) + 1, what))
    return sorted(results)


def source_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, dirs, files in os.walk(path):
                dirs.sort()
                for name in sorted(files):
                    if name.endswith(SOURCE_SUFFIXES):
                        yield os.path.join(root, name)
        else:
            yield path


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def check(paths):
    bad = 0
    for path in source_files(paths):
        for line, what in check_text(read(path)):
            print(f'{path}:{line}: {what} inside a co_await call; name the task first')
            bad += 1
    return 1 if bad else 0


def self_test(folder):
    failures = 0
    files = list(source_files([folder]))
    if not files:
        print(f'no fixtures in {folder}')
        return 1
    for path in files:
        text = read(path)
        expected = {n for n, line in enumerate(text.split('\n'), 1) if 'expect-finding' in line}
        found = {line for line, _ in check_text(text)}
        for line in sorted(expected - found):
            print(f'{path}:{line}: not found, but marked expect-finding')
            failures += 1
        for line in sorted(found - expected):
            print(f'{path}:{line}: found, but not marked expect-finding')
            failures += 1
    print(f'{len(files)} fixtures, {failures} mismatches')
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--self-test':
        return self_test(argv[2])
    if len(argv) < 2 or argv[1].startswith('-'):
        print(__doc__.strip())
        return 2
    return check(argv[1:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
