#!/usr/bin/env python3
"""Writes the workbook seeds of the fuzzer from the built template: the
template itself and small variants of it, each reaching a path of the
reader the template alone does not (no shared strings, no styles, two
sheets, formulas with a calculation chain, strict names, a template's
content type, absolute targets). Parts are stored, not deflated, so that
byte-level mutations reach the XML.

Usage: make-workbook-seeds.py <template.xlsx> <output folder>
"""
import pathlib
import re
import sys
import zipfile

TEMPLATE, OUT = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml"


def read_parts():
    with zipfile.ZipFile(TEMPLATE) as z:
        return {name: z.read(name).decode("utf-8") for name in z.namelist()}


def write(name, parts):
    with zipfile.ZipFile(OUT / name, "w", zipfile.ZIP_STORED) as z:
        for part, text in parts.items():
            z.writestr(part, text)


def drop_relationship(parts, target):
    rels = "xl/_rels/workbook.xml.rels"
    parts[rels] = re.sub(r'<Relationship [^>]*Target="%s"/>' % re.escape(target), "", parts[rels])
    ct = "[Content_Types].xml"
    parts[ct] = re.sub(r'<Override PartName="/xl/%s"[^>]*/>' % re.escape(target), "", parts[ct])
    del parts["xl/" + target]


def no_shared_strings(parts):
    strings = re.findall(r"<t>([^<]*)</t>", parts["xl/sharedStrings.xml"])
    drop_relationship(parts, "sharedStrings.xml")
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = re.sub(
        r'(<c r="[A-Z]+1" s="1") t="s"><v>(\d+)</v></c>',
        lambda m: '%s t="inlineStr"><is><t>%s</t></is></c>' % (m.group(1), strings[int(m.group(2))]),
        parts[sheet])


def no_styles(parts):
    drop_relationship(parts, "styles.xml")
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = parts[sheet].replace(' s="1"', "")


def two_sheets(parts):
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        'activeTab="0"', 'activeTab="1"').replace(
        "</sheets>", '<sheet name="Data" sheetId="2" r:id="rId9"/></sheets>')
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        "</Relationships>",
        '<Relationship Id="rId9" Type="%s/worksheet" Target="worksheets/sheet2.xml"/>'
        "</Relationships>" % REL)
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        "</Types>",
        '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="%s.worksheet+xml"/></Types>' % CT)
    parts["xl/worksheets/sheet2.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>'
        '<row r="2"><c r="B2" t="str"><v>x</v></c><c r="D2"><v>7</v></c></row>'
        '<row r="5"><c r="A5" t="b"><v>1</v></c></row></sheetData></worksheet>' % MAIN)


def formulas(parts):
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = parts[sheet].replace(
        "</row></sheetData>",
        '</row><row r="2"><c r="A2"><f>1+1</f><v>2</v></c>'
        '<c r="B2" s="1" t="s"><v>1</v></c></row></sheetData>')
    parts["xl/calcChain.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><calcChain xmlns="%s"><c r="A2" i="1"/></calcChain>' % MAIN)
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        "</Relationships>",
        '<Relationship Id="rId7" Type="%s/calcChain" Target="calcChain.xml"/></Relationships>' % REL)
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        "</Types>",
        '<Override PartName="/xl/calcChain.xml" ContentType="%s.calcChain+xml"/></Types>' % CT)


def strict_names(parts):
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        'xmlns:r="%s"' % REL,
        'xmlns:x="http://purl.oclc.org/ooxml/officeDocument/relationships"').replace("r:id=", "x:id=")


def template_type(parts):
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        "%s.sheet.main+xml" % CT, "%s.template.main+xml" % CT)


def absolute_targets(parts):
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        'Target="worksheets/', 'Target="/xl/worksheets/').replace(
        'Target="sharedStrings.xml"', 'Target="../xl/./sharedStrings.xml"')


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.iterdir():
        old.unlink()
    (OUT / "template.xlsx").write_bytes(TEMPLATE.read_bytes())
    write("stored.xlsx", read_parts())
    for change in (no_shared_strings, no_styles, two_sheets, formulas, strict_names,
                   template_type, absolute_targets):
        parts = read_parts()
        change(parts)
        write(change.__name__.replace("_", "-") + ".xlsx", parts)
    (OUT / ".made").write_text("")


main()
