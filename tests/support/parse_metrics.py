#!/usr/bin/python3
"""Parses a metrics page with the reference parser of the text format.

Prints "TYPE <family> <type>" per family, then "<sample>|<label>=<value>|... <number>" per
sample (labels sorted, values as parsed). Exit status 3 when the parser is not installed,
1 when the page does not parse.
"""
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    sys.exit(3)

with open(sys.argv[1], encoding="utf-8") as page:
    text = page.read()
try:
    for family in text_string_to_metric_families(text):
        print("TYPE", family.name, family.type)
        for sample in family.samples:
            labels = "".join("|%s=%s" % item for item in sorted(sample.labels.items()))
            print("%s%s %r" % (sample.name, labels, sample.value))
except Exception as error:  # the parser's errors have no common type
    print(error, file=sys.stderr)
    sys.exit(1)
