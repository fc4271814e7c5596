#!/usr/bin/env python3
"""Makes one file of the media interop set and prints what the reader must report for it.

    media_set.py DIR NAME   makes DIR/NAME (and its sources) and prints "path<TAB>PATH", then one
                            line a field: "FIELD<TAB>NUMBER<TAB>TOLERANCE" or "FIELD<TAB>TEXT"
    media_set.py --list     the names of the set

Every expected number comes from ffprobe or mediainfo run on the file just made; only the
status codes of deliberately broken files and the mapping of codec identities to the reader's
format texts are fixed here. A field the reader does not compute for a kind of file is
expected as 0 or "" (no value).
"""
import hashlib
import json
import os
import random
import subprocess
import sys

SECONDS = 20  # long enough that truncated seconds cost well under the kbit/s tolerance
VIDEO = ["-f", "lavfi", "-i", f"testsrc=size=320x240:rate=25:duration={SECONDS}"]
TONE = ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={SECONDS}"]

# AVI audio format tags and the reader's texts for them; any other tag is shown in hex.
AVI_AUDIO_TEXT = {0x0001: "PCM", 0x0002: "ADPCM", 0x0055: "MPG1-L3", 0x0050: "MPG1"}


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def ffmpeg(*args):
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args])


def lame(*args):
    run(["lame", "--quiet", *args])


def source(folder, name):
    """The sox sources: stereo tones and pink noise, SECONDS long."""
    path = os.path.join(folder, name + ".wav")
    if not os.path.exists(path):
        synth = {"tone": ["sine", "440", "sine", "554"], "noise": ["pinknoise"]}[name]
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(SECONDS),
             *synth, "vol", "0.5"])
    return path


def cover_png(folder):
    """A ~200 KB PNG of seeded noise: it does not compress, and its bytes hold false syncs."""
    raw = os.path.join(folder, "cover.rgb")
    png = os.path.join(folder, "cover.png")
    rng = random.Random(15)
    with open(raw, "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(260 * 260 * 3)))
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "260x260", "-i", raw, "-frames:v", "1",
           png)
    return png


def probe(path):
    out = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path])
    return json.loads(out.stdout)


def media_info(path):
    out = run(["mediainfo", "--Output=JSON", path])
    return json.loads(out.stdout)["media"]["track"]


def stream(info, kind):
    found = [s for s in info["streams"] if s["codec_type"] == kind
             and not s.get("disposition", {}).get("attached_pic")]
    assert len(found) == 1, f"expected one {kind} stream, found {len(found)}"
    return found[0]


def track(tracks, kind):
    found = [t for t in tracks if t["@type"] == kind]
    assert len(found) == 1, f"expected one {kind} track, found {len(found)}"
    return found[0]


def kbps(bits):
    return round(int(bits) / 1000)


def between(a, b, tolerance):
    """[value, tolerance] accepting anything from the lower of a and b to the higher."""
    return [(a + b) / 2, tolerance + abs(a - b) / 2]


def mpeg_audio_text(tracks):
    """"MPG<version>-L<layer>" from mediainfo's reading of the audio track."""
    t = track(tracks, "Audio")
    assert t["Format"] == "MPEG Audio", t["Format"]
    version = t["Format_Version"].replace("Version ", "")
    layer = t["Format_Profile"].replace("Layer ", "")
    assert version in ("1", "2") and layer in ("1", "2", "3"), (version, layer)
    return f"MPG{version}-L{layer}"


def nothing(path):
    """No parser values: what a file without a parser, or one with a status, reports."""
    size = os.path.getsize(path)
    return {"tail": 1, "size": size, "full": size, "status": 0, "duration": [0, 0],
            "rate": [0, 0], "akbps": [0, 0], "vkbps": [0, 0], "width": [0, 0],
            "height": [0, 0], "aformat": "", "vformat": ""}


def expect_mp3(path):
    info, tracks = probe(path), media_info(path)
    a = stream(info, "audio")
    e = nothing(path)
    e.update({
        "duration": [float(info["format"]["duration"]), 1],
        "rate": [int(a["sample_rate"]), 0],
        # The audio stream's own rate (ffprobe takes it from the Xing/Info counts, mediainfo
        # from the frames): tags and cover pictures are not audio.
        "akbps": [kbps(a["bit_rate"]), 2],
        "aformat": mpeg_audio_text(tracks),
    })
    mi = track(tracks, "Audio")
    assert abs(kbps(mi["BitRate"]) - kbps(a["bit_rate"])) <= 2, (mi["BitRate"], a["bit_rate"])
    return e


def expect_avi(path):
    info = probe(path)
    v = stream(info, "video")
    a = stream(info, "audio")
    tag = int(a["codec_tag"], 16)
    e = nothing(path)
    e.update({
        "duration": [float(info["format"]["duration"]), 1],
        "rate": [int(a["sample_rate"]), 0],
        "akbps": [kbps(a["bit_rate"]), 2],
        # The video chunks' bytes over the duration, as ffprobe and mediainfo show it; they take
        # slightly different durations, so anything between the two (and 2 beyond) agrees.
        "vkbps": between(kbps(v["bit_rate"]), kbps(track(media_info(path), "Video")["BitRate"]),
                         2),
        "width": [v["width"], 0],
        "height": [v["height"], 0],
        "vformat": v["codec_tag_string"],
        "aformat": AVI_AUDIO_TEXT.get(tag, f"{tag:x}"),
    })
    return e


def expect_program(path, maxrate_kbps=None, audio_only=False):
    info, tracks = probe(path), media_info(path)
    a = stream(info, "audio")
    e = nothing(path)
    e.update({
        "rate": [int(a["sample_rate"]), 0],
        "akbps": [kbps(a["bit_rate"]), 2],
        "aformat": mpeg_audio_text(tracks),
    })
    if audio_only:
        # Without pictures there is no duration estimate: audio values only.
        return e
    v = stream(info, "video")
    header_rate = None
    if maxrate_kbps is not None:
        # The header carries the maxrate, which ffprobe reads back.
        assert kbps(v["bit_rate"]) == maxrate_kbps, v.get("bit_rate")
        header_rate = maxrate_kbps
    # Otherwise the header holds the VBR marker (ffprobe shows it raw, 104857200, for MPEG-1 and
    # N/A for MPEG-2): the rate is unknown, 0; the picture size and duration are still known.
    e.update({
        "duration": [float(info["format"]["duration"]), 2],
        "vkbps": [header_rate or 0, 2],
        "width": [v["width"], 0],
        "height": [v["height"], 0],
        "vformat": {"mpeg1video": "MPG1", "mpeg2video": "MPG2"}[v["codec_name"]],
    })
    return e


def make(folder, name):
    out = os.path.join(folder, name)
    lame_sets = {
        "lame-cbr128.mp3": (["-b", "128", "--cbr"], "tone"),
        "lame-v2.mp3": (["-V", "2"], "noise"),
        "lame-v4-mono.mp3": (["-V", "4", "-m", "m"], "noise"),
        "lame-22k-b64.mp3": (["--resample", "22.05", "-b", "64"], "noise"),
        "lame-22k-v5.mp3": (["--resample", "22.05", "-V", "5"], "noise"),
        "lame-22k-v5-mono.mp3": (["--resample", "22.05", "-V", "5", "-m", "m"], "noise"),
    }
    if name in lame_sets:
        args, src = lame_sets[name]
        lame(*args, source(folder, src), out)
        return out, expect_mp3(out)
    if name == "ffmpeg-id3.mp3":
        ffmpeg("-i", source(folder, "noise"), "-c:a", "libmp3lame", "-q:a", "2", out)
        with open(out, "rb") as f:
            head = f.read(10)
        assert head[:3] == b"ID3", head
        return out, expect_mp3(out)
    if name == "ffmpeg-cover.mp3":
        plain, _ = make(folder, "ffmpeg-id3.mp3")
        ffmpeg("-i", plain, "-i", cover_png(folder), "-map", "0", "-map", "1", "-c", "copy",
               "-id3v2_version", "3", "-disposition:v", "attached_pic", out)
        assert os.path.getsize(out) > os.path.getsize(plain) + 150000
        return out, expect_mp3(out)
    if name == "ffmpeg-mp2.mp3":
        ffmpeg("-i", source(folder, "tone"), "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", out)
        return out, expect_mp3(out)

    avi_sets = {
        "xvid-mp3.avi": ["-c:v", "mpeg4", "-vtag", "XVID", "-b:v", "800k", "-c:a", "libmp3lame",
                         "-b:a", "128k"],
        "fmp4-pcm.avi": ["-c:v", "mpeg4", "-b:v", "800k", "-c:a", "pcm_s16le"],
        "mjpg-adpcm.avi": ["-c:v", "mjpeg", "-q:v", "5", "-c:a", "adpcm_ms"],
        "audio-first.avi": ["-map", "1:a", "-map", "0:v", "-c:v", "mpeg4", "-vtag", "XVID",
                            "-b:v", "800k", "-c:a", "libmp3lame", "-b:a", "128k"],
    }
    if name in avi_sets:
        ffmpeg(*VIDEO, *TONE, *avi_sets[name], out)
        return out, expect_avi(out)
    if name == "video-only.avi":
        ffmpeg(*VIDEO, "-c:v", "mpeg4", "-b:v", "800k", out)
        stream(probe(out), "video")
        e = nothing(out)
        e["status"] = 56  # a single stream list: the second one is missing
        return out, e
    if name == "head-10000.avi":
        whole, _ = make(folder, "xvid-mp3.avi")
        with open(whole, "rb") as f:
            head = f.read(10000)
        with open(out, "wb") as f:
            f.write(head)
        e = nothing(out)
        e["status"] = 48  # shorter than the AVI headers may reach
        return out, e

    ps_sets = {
        "mpeg1-mp2.mpg": ["-c:v", "mpeg1video", "-b:v", "1000k", "-f", "mpeg"],
        "mpeg1-maxrate.mpg": ["-c:v", "mpeg1video", "-b:v", "1000k", "-maxrate", "1500k",
                              "-bufsize", "1000k", "-f", "mpeg"],
        "mpeg2-vob.mpg": ["-c:v", "mpeg2video", "-b:v", "2000k", "-f", "vob"],
    }
    if name in ps_sets:
        ffmpeg(*VIDEO, *TONE, *ps_sets[name], "-c:a", "mp2", "-b:a", "192k", out)
        return out, expect_program(out, maxrate_kbps=1500 if "maxrate" in name else None)
    if name == "mp2-only.mpg":
        ffmpeg(*TONE, "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg", out)
        return out, expect_program(out, audio_only=True)

    if name == "vorbis.ogg":
        run(["oggenc", "--quiet", "-q", "4", "-o", out, source(folder, "tone")])
        stream(probe(out), "audio")
        return out, nothing(out)
    if name == "incomplete.ogg":
        # A download of vorbis.ogg cut at half: hash, full size and audio values come from the
        # name, the rest from the bytes on disk.
        whole, _ = make(folder, "vorbis.ogg")
        info = probe(whole)
        a = stream(info, "audio")
        with open(whole, "rb") as f:
            data = f.read()
        digest = hashlib.md5(data).digest()
        words = [int.from_bytes(digest[i:i + 4], "little") for i in range(0, 16, 4)]
        rate_kbps = kbps(a["bit_rate"])
        rate = int(a["sample_rate"])
        seconds = int(float(info["format"]["duration"]))
        tail = "".join(f"{w:08x}" for w in words) + f"{len(data):08x}{rate_kbps:04x}"
        tail += f"{rate:08x}{seconds:08x}"
        out = os.path.join(folder, "__INCOMPLETE___song" + tail + ".ogg")
        with open(out, "wb") as f:
            f.write(data[:len(data) // 2])
        e = nothing(out)
        e.update({"tail": 0, "hash": ",".join(f"{w:08x}" for w in words), "full": len(data),
                  "duration": [seconds, 0], "rate": [rate, 0], "akbps": [rate_kbps, 0]})
        return out, e
    raise SystemExit(f"unknown media file {name}")


NAMES = [
    "lame-cbr128.mp3", "lame-v2.mp3", "lame-v4-mono.mp3", "lame-22k-b64.mp3", "lame-22k-v5.mp3",
    "lame-22k-v5-mono.mp3", "ffmpeg-id3.mp3", "ffmpeg-cover.mp3", "ffmpeg-mp2.mp3",
    "xvid-mp3.avi", "fmp4-pcm.avi", "mjpg-adpcm.avi", "audio-first.avi", "video-only.avi",
    "head-10000.avi", "mpeg1-mp2.mpg", "mpeg1-maxrate.mpg", "mpeg2-vob.mpg", "mp2-only.mpg",
    "vorbis.ogg", "incomplete.ogg",
]


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(NAMES))
        return
    folder, name = sys.argv[1], sys.argv[2]
    path, expect = make(folder, name)
    print(f"path\t{path}")
    for field, value in expect.items():
        if isinstance(value, list):
            print(f"{field}\t{value[0]}\t{value[1]}")
        elif isinstance(value, int):
            print(f"{field}\t{value}\t0")
        else:
            print(f"{field}\t{value}")


if __name__ == "__main__":
    main()
