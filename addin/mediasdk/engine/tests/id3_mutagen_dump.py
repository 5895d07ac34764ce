# Prints the text and URL frames of an ID3 tag as mutagen reads them: key, a tab, the value.
import sys
from mutagen.id3 import ID3

tags = ID3(sys.argv[1])
for frame in tags.values():
    fid = frame.FrameID
    if fid == "TXXX":
        print("TXXX" + frame.desc + "\t" + "/".join(frame.text))
    elif fid == "WXXX":
        print("WXXX" + frame.desc + "\t" + frame.url)
    elif fid.startswith("T"):
        print(fid + "\t" + "/".join(str(t) for t in frame.text))
    elif fid.startswith("W"):
        print(fid + "\t" + frame.url)
