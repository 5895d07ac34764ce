# Writes base-peer.ttf: a two-glyph TrueType font whose BASE table gives baselines for several
# scripts on both axes (coordinates of formats 1 and 3, a script without base values, a
# language-specific record), to read beside HarfBuzz.
#   /usr/bin/python3 make-base-peer-font.py base-peer.ttf
import sys
import tempfile
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def coord(index, value, device=False):
    if not device:
        return f'<BaseCoord index="{index}" Format="1"><Coordinate value="{value}"/></BaseCoord>'
    return (f'<BaseCoord index="{index}" Format="3"><Coordinate value="{value}"/>'
            '<DeviceTable><StartSize value="10"/><EndSize value="11"/><DeltaFormat value="1"/>'
            '<DeltaValue value="[1, -1]"/></DeviceTable></BaseCoord>')


def script(index, tag, values, langsys=""):
    body = ""
    if values is not None:
        coords = "".join(coord(i, v, d) for i, (v, d) in enumerate(values))
        body = f'<BaseValues><DefaultIndex value="0"/>{coords}</BaseValues>'
    else:
        body = ('<DefaultMinMax><MinCoord Format="1"><Coordinate value="-300"/></MinCoord>'
                '<MaxCoord Format="1"><Coordinate value="900"/></MaxCoord></DefaultMinMax>')
    return (f'<BaseScriptRecord index="{index}"><BaseScriptTag value="{tag}"/>'
            f'<BaseScript>{body}{langsys}</BaseScript></BaseScriptRecord>')


def axis(name, tags, scripts):
    tag_list = "".join(f'<BaselineTag index="{i}" value="{t}"/>' for i, t in enumerate(tags))
    records = "".join(script(i, *s) for i, s in enumerate(scripts))
    return (f'<{name}><BaseTagList>{tag_list}</BaseTagList>'
            f'<BaseScriptList>{records}</BaseScriptList></{name}>')


hani_lang = ('<BaseLangSysRecord index="0"><BaseLangSysTag value="JAN "/><MinMax>'
             '<MinCoord Format="1"><Coordinate value="-150"/></MinCoord></MinMax></BaseLangSysRecord>')
# Tags and script records sorted by tag, as the format requires.
horizontal = axis("HorizAxis", ["hang", "ideo", "idtp", "romn"], [
    ("DFLT", [(620, False), (-110, True), (870, False), (15, False)]),
    ("deva", [(600, False), (-100, False), (900, False), (0, True)]),
    ("hani", [(500, False), (-120, False), (880, False), (0, False)], hani_lang),
    ("latn", None),
])
vertical = axis("VertAxis", ["ideo", "romn"], [
    ("DFLT", [(0, False), (120, False)]),
    ("hani", [(10, True), (-130, False)]),
])
base_xml = (f'<?xml version="1.0" encoding="UTF-8"?><ttFont><BASE><Version value="0x00010000"/>'
            f'{horizontal}{vertical}</BASE></ttFont>')

fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "a"])
fb.setupCharacterMap({0x61: "a"})
pen = TTGlyphPen(None)
pen.moveTo((0, 0))
pen.lineTo((0, 500))
pen.lineTo((400, 500))
pen.closePath()
glyph = pen.glyph()
fb.setupGlyf({".notdef": glyph, "a": glyph})
fb.setupHorizontalMetrics({".notdef": (500, 0), "a": (500, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Base Peer", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
with tempfile.NamedTemporaryFile("w", suffix=".ttx") as f:
    f.write(base_xml)
    f.flush()
    fb.font.importXML(f.name)
fb.font.save(sys.argv[1])
