#!/usr/bin/python3
"""Sets the globalization services' separators, currency symbols and month and weekday names
beside python3-babel's (its own CLDR data) for a set of locales. Every difference must be one of
the checked-in list (ICU 72 carries CLDR 42, Debian's babel CLDR 41), and every listed one must
still occur."""
import subprocess
import sys

from babel import Locale
from babel.numbers import get_currency_symbol

LOCALES = ["en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "pt-BR", "ru-RU", "ja-JP", "zh-Hans-CN",
           "ar-EG", "hi-IN", "sv-SE", "pl-PL", "tr-TR", "nl-NL", "ko-KR", "de-CH", "fr-CA"]


def babel_facts(name):
    locale = Locale.parse(name, sep="-")
    facts = {"decimal": locale.number_symbols["decimal"], "group": locale.number_symbols["group"]}
    months = locale.months["format"]["wide"]
    for i in range(12):
        facts["month%d" % i] = months[i + 1]
    days = locale.days["format"]["wide"]
    for i in range(7):
        facts["weekday%d" % i] = days[(i + 6) % 7]  # babel counts from Monday, the services from Sunday
    return facts


def main():
    dump, listed_path = sys.argv[1], sys.argv[2]
    output = subprocess.run([dump] + LOCALES, check=True, capture_output=True, text=True).stdout
    ours = {}
    for line in output.splitlines():
        name, fact, value = (line.split(" ", 2) + [""])[:3]
        ours.setdefault(name, {})[fact] = value
    differences = set()
    for name in LOCALES:
        theirs = babel_facts(name)
        mine = ours[name]
        theirs["symbol"] = get_currency_symbol(mine["currency"], locale=Locale.parse(name, sep="-"))
        for fact, value in theirs.items():
            if mine.get(fact) != value:
                differences.add("%s %s ours=%r babel=%r" % (name, fact, mine.get(fact), value))
    with open(listed_path, encoding="utf-8") as listed_file:
        listed = {line.rstrip("\n") for line in listed_file if line.strip()}
    failed = False
    for line in sorted(differences - listed):
        print("not listed: " + line)
        failed = True
    for line in sorted(listed - differences):
        print("listed but gone: " + line)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
