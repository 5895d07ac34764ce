# Writes two small fonts for the outline peer tests, each glyph built to reach one path of the
# loaders:
#   synthetic-glyf.ttf: TrueType composites (offset, scaled, x/y-scaled, turned, rounded to the
#     grid, metrics from a component, nested, attached by points, with their own instructions) and
#     glyph programs that never end (a backward jump, a function calling itself);
#   synthetic-cff.otf: CFF charstrings through local and global subroutines, nested nine, ten and
#     eleven levels deep (the interpreter allows ten).
#   synthetic-ideographic.otf and synthetic-ideographic-blues.otf: CFF fonts of LanguageGroup 1,
#     without BlueValues and with four outside the em box (both take em-box hints), whose hinted
#     bars and boxes reach the em box's edges.
#   /usr/bin/python3 make-synthetic-fonts.py synthetic-glyf.ttf synthetic-cff.otf \
#       synthetic-ideographic.otf synthetic-ideographic-blues.otf
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.cffLib import SubrsIndex
from fontTools.misc.psCharStrings import T2CharString
from fontTools.ttLib import newTable
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

ROUND_XY_TO_GRID, USE_MY_METRICS = 0x0004, 0x0200


def program(assembly):
    p = ttProgram.Program()
    p.fromAssembly(assembly)
    return p


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((430, 700))
    pen.lineTo((430, 0))
    pen.closePath()
    pen.moveTo((120, 90))
    pen.lineTo((360, 90))
    pen.lineTo((360, 610))
    pen.lineTo((120, 610))
    pen.closePath()
    return pen.glyph()


def bowl():
    pen = TTGlyphPen(None)
    pen.moveTo((40, 250))
    pen.qCurveTo((40, 510), (250, 510))
    pen.qCurveTo((460, 510), (460, 250))
    pen.qCurveTo((460, -10), (250, -10))
    pen.qCurveTo((40, -10), (40, 250))
    pen.closePath()
    return pen.glyph()


def component(name, x=0, y=0, flags=0, transform=None, points=None):
    c = GlyphComponent()
    c.glyphName = name
    c.flags = flags
    if points:
        c.firstPt, c.secondPt = points
    else:
        c.x, c.y = x, y
    if transform:
        c.transform = transform
    return c


def composite(*components, instructions=None):
    g = Glyph()
    g.numberOfContours = -1
    g.components = list(components)
    if instructions:
        g.program = program(instructions)
    return g


def truetype(path):
    hinted = square()
    # Round the outer corners to the grid in both directions, then move the rest along.
    hinted.program = program("SVTCA[0] PUSHB[ ] 0 MDAP[1] PUSHB[ ] 2 MDAP[1] SVTCA[1] PUSHB[ ] 0 MDAP[1] "
                             "PUSHB[ ] 1 MDAP[1] IUP[0] IUP[1]")
    looping = square()
    looping.program = program("PUSHW[ ] -3 JMPR[ ]")
    recursing = bowl()
    recursing.program = program("PUSHB[ ] 0 CALL[ ]")
    glyphs = {
        ".notdef": Glyph(),
        "square": hinted,
        "bowl": bowl(),
        "offset": composite(component("square", 100, -50)),
        "scaled": composite(component("square", 20, 30, transform=[[0.5, 0], [0, 0.5]])),
        "xyscaled": composite(component("bowl", 0, 0, transform=[[1.5, 0], [0, 0.75]])),
        "turned": composite(component("square", 400, 0, transform=[[0.70709, 0.70709], [-0.70709, 0.70709]])),
        "rounded": composite(component("square", 37, 13, ROUND_XY_TO_GRID), component("bowl", 510, 21, ROUND_XY_TO_GRID)),
        "metrics": composite(component("bowl", 0, 0), component("square", 520, 0, USE_MY_METRICS)),
        "nested": composite(component("offset", 0, 0), component("scaled", 500, 200)),
        "matched": composite(component("square", 0, 0), component("bowl", points=(2, 0))),
        "instructed": composite(component("square", 33, 0), component("bowl", 517, 0),
                                instructions="SVTCA[1] PUSHB[ ] 8 MDAP[1] IUP[1]"),
        "looping": looping,
        "recursing": recursing,
    }
    order = list(glyphs)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: name for i, name in enumerate(order[1:])})
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for name in order:
        g = glyf[name]
        g.recalcBounds(glyf)
        metrics[name] = (1000 if name != "metrics" else 700, getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Synthetic Glyf", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.setupMaxp()
    fpgm = fb.font["fpgm"] = newTable("fpgm")
    fpgm.program = program("PUSHB[ ] 0 FDEF[ ] PUSHB[ ] 0 CALL[ ] ENDF[ ]")
    maxp = fb.font["maxp"]
    maxp.maxZones, maxp.maxTwilightPoints, maxp.maxStorage = 2, 0, 0
    maxp.maxFunctionDefs, maxp.maxInstructionDefs, maxp.maxStackElements = 1, 0, 16
    maxp.maxSizeOfInstructions = 64
    fb.save(path)


def cff(path):
    # Subroutine numbers are biased by 107 (fewer than 1240 subroutines).
    local = [
        T2CharString(program=[0, 300, "rlineto", 200, 0, "rlineto", "return"]),   # 0: two sides
        T2CharString(program=[0, -300, "rlineto", "return"]),                     # 1: the third
        T2CharString(program=[-107 + 0, "callsubr", -107 + 1, "callsubr", "return"]),  # 2: both
    ]
    # Locals 3..10 each call the next and local 11 draws: nine levels from a charstring calling 3,
    # ten through global 2, eleven through global 3.
    for i in range(3, 11):
        local.append(T2CharString(program=[-107 + i + 1, "callsubr", "return"]))
    local.append(T2CharString(program=[100, 100, 50, 0, 50, 50, "rrcurveto", "return"]))
    gsubrs = [
        T2CharString(program=[100, 0, "rmoveto", -107 + 2, "callsubr", "return"]),  # 0: a triangle
        T2CharString(program=[-107 + 0, "callgsubr", "return"]),                    # 1: through 0
        T2CharString(program=[-107 + 3, "callsubr", "return"]),                     # 2: into the chain
        T2CharString(program=[-107 + 2, "callgsubr", "return"]),                    # 3: through 2
    ]
    charstrings = {
        ".notdef": T2CharString(program=[500, "endchar"]),
        "local": T2CharString(program=[500, 50, 50, "rmoveto", -107 + 2, "callsubr", "endchar"]),
        "global": T2CharString(program=[500, -107 + 1, "callgsubr", "endchar"]),
        "nine": T2CharString(program=[500, 50, 50, "rmoveto", -107 + 3, "callsubr", 0, 200, "rlineto", "endchar"]),
        "ten": T2CharString(program=[500, 20, 20, "rmoveto", -107 + 2, "callgsubr", "endchar"]),
        "eleven": T2CharString(program=[500, 20, 20, "rmoveto", -107 + 3, "callgsubr", "endchar"]),
    }
    order = list(charstrings)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: name for i, name in enumerate(order[1:])})
    fb.setupCFF("SyntheticCff", {"FullName": "Synthetic Cff"}, charstrings, {})
    top = fb.font["CFF "].cff.topDictIndex[0]
    private = top.Private
    subrs = SubrsIndex()
    for s in local:
        s.private = private
        subrs.append(s)
    private.Subrs = subrs
    globals_ = fb.font["CFF "].cff.GlobalSubrs
    for s in gsubrs:
        s.private = private
        globals_.append(s)
    for cs in charstrings.values():
        cs.private = private
        cs.globalSubrs = globals_
    fb.setupHorizontalMetrics({name: (500, 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Synthetic Cff", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def bars(ys, x0=80, x1=920):
    """hstem hints and one rectangle per (bottom, top) pair, from the current point (0, 0)."""
    stems, last = [], 0
    for bottom, top in ys:
        stems += [bottom - last, top - bottom]
        last = top
    program = [1000] + stems + ["hstem"]
    at = (0, 0)
    for bottom, top in ys:
        program += [x0 - at[0], bottom - at[1], "rmoveto", 0, top - bottom, x1 - x0, 0, 0, bottom - top, "rlineto"]
        at = (x0, bottom)
    return T2CharString(program=program + ["endchar"])


def relative(points):
    """A move to the first point, then lines and (control, control, end) curves, as deltas."""
    program, at = [], points[0]
    program += [at[0], at[1], "rmoveto"]
    for p in points[1:]:
        if isinstance(p[0], tuple):
            for q in p:
                program += [q[0] - at[0], q[1] - at[1]]
                at = q
            program.append("rrcurveto")
        else:
            program += [p[0] - at[0], p[1] - at[1], "rlineto"]
            at = p
    return program


def ideographic(path, blues):
    charstrings = {
        ".notdef": T2CharString(program=[1000, "endchar"]),
        "frame": bars([(-120, -60), (820, 880)]),
        "three": bars([(100, 160), (400, 450), (700, 770)]),
        "low": bars([(-100, -40), (310, 372), (800, 860)], 140, 860),
        "thin": bars([(-117, -90), (855, 879)], 200, 800),
        "many": bars([(y, y + 41) for y in range(-110, 860, 120)], 60, 940),
        "curved": T2CharString(program=[1000, -120, 70, 860, 70, "hstem"] + relative(
            [(100, -120), (900, -120), (900, -50), ((600, -50), (300, 250), (300, 810)), (900, 810),
             (900, 880), (230, 880), ((230, 300), (500, -50), (100, -50))]) + ["endchar"]),
        "plain": T2CharString(program=[1000, 300, -60, "rmoveto", 400, 0, 0, 900, -400, 0, "rlineto", "endchar"]),
    }
    order = list(charstrings)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x4E00 + i: name for i, name in enumerate(order[1:])})
    private = {"LanguageGroup": 1, "StdHW": 60, "StdVW": 70}
    if blues:
        private["BlueValues"] = blues
    fb.setupCFF("SyntheticIdeographic", {"FullName": "Synthetic Ideographic"}, charstrings, private)
    fb.setupHorizontalMetrics({name: (1000, 0) for name in order})
    # Ascender minus descender is the em, so the em box is the font's own.
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Synthetic Ideographic", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    fb.setupPost()
    fb.save(path)


truetype(sys.argv[1])
cff(sys.argv[2])
ideographic(sys.argv[3], None)
ideographic(sys.argv[4], [-250, -200, 900, 950])
