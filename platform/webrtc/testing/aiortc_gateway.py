#!/usr/bin/python3
"""A stand-in media gateway for the tests of the WebRTC client layer, on aiortc.

It speaks the client's signalling (platform/webrtc/README.md) on ws://127.0.0.1:<port>/, answers
each upstream's offer with an aiortc peer connection, and records what it receives into its
folder, per upstream <id>:
  audio-<id>.ogg, video-<id>.webm   the decoded media, encoded again (Opus, VP8) for ffprobe
  audio-<id>.s16                    the decoded audio, 48000 Hz mono 16-bit
  frame-<id>-<n>.bgra               decoded pictures 0, 10, 20, ... (first line: "<w> <h>")
  summary-<id>.json                 counts so far, rewritten as frames arrive
  events.log                        one line per request (tokens by their length only)
A registration with the device id "dropped-once" is ended by the gateway ("unregisteredByServer")
once one of its upstreams is connected, the first time only.
  arrivals-<id>.log                 with --arrivals, instead of the video files: "<CLOCK_MONOTONIC ns>
                                    <frame counter>" per picture
ICE runs on 127.0.0.1 only.
"""
import argparse
import asyncio
import json
import os
import sys
import time

import aioice.ice

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

import av  # noqa: E402
import websockets  # noqa: E402
from aiortc import RTCPeerConnection, RTCSessionDescription  # noqa: E402
from aiortc.mediastreams import MediaStreamError  # noqa: E402

FRAME_DUMP_EVERY = 10
FRAME_DUMPS = 30
COUNTER_BITS = 16
COUNTER_ROWS = 16
COUNTER_MARGIN = 3


def read_counter(frame):
    """The synthetic camera's frame counter: 16 luma blocks in the top rows, most significant first."""
    luma = frame.to_ndarray(format="gray")
    block = luma.shape[1] // COUNTER_BITS
    block -= block % 2
    if block <= 2 * COUNTER_MARGIN:
        return None
    value = 0
    for bit in range(COUNTER_BITS):
        region = luma[COUNTER_MARGIN:COUNTER_ROWS - COUNTER_MARGIN,
                      bit * block + COUNTER_MARGIN:(bit + 1) * block - COUNTER_MARGIN]
        mean = float(region.mean())
        if 80 < mean < 170:
            return None
        value = (value << 1) | (1 if mean >= 170 else 0)
    return value


def finish(container, stream):
    """Flushes the encoder into the container and closes it; a stream that never got going is dropped."""
    try:
        for packet in stream.encode(None):
            container.mux(packet)
    except Exception:
        pass
    container.close()


class Recorder:
    def __init__(self, folder, cid, arrivals):
        self.folder = folder
        self.cid = cid
        self.arrivals = open(os.path.join(folder, "arrivals-%s.log" % cid), "a", buffering=1) if arrivals else None
        self.counts = {"audioFrames": 0, "videoFrames": 0, "width": 0, "height": 0, "sampleRate": 0}

    def path(self, name):
        return os.path.join(self.folder, name)

    def summary(self):
        tmp = self.path("summary-%s.json.tmp" % self.cid)
        with open(tmp, "w") as f:
            json.dump(self.counts, f)
        os.replace(tmp, self.path("summary-%s.json" % self.cid))

    async def audio(self, track):
        container = av.open(self.path("audio-%s.ogg" % self.cid), mode="w", format="ogg")
        stream = container.add_stream("libopus", rate=48000)
        stream.layout = "mono"
        resampler = av.AudioResampler(format="s16", layout="mono", rate=48000)
        raw = open(self.path("audio-%s.s16" % self.cid), "wb")
        try:
            while True:
                frame = await track.recv()
                self.counts["sampleRate"] = frame.sample_rate
                for mono in resampler.resample(frame):
                    raw.write(mono.to_ndarray().tobytes())
                    mono.pts = None
                    for packet in stream.encode(mono):
                        container.mux(packet)
                raw.flush()
                self.counts["audioFrames"] += 1
                if self.counts["audioFrames"] % 10 == 0:
                    self.summary()
        except MediaStreamError:
            pass
        finally:
            raw.close()
            finish(container, stream)
            self.counts["audioDone"] = 1
            self.summary()

    async def video(self, track):
        container = None
        stream = None
        index = 0
        try:
            while True:
                frame = await track.recv()
                if self.arrivals:
                    # Timing only: nothing else is done with the picture, so that the gateway keeps up.
                    counter = read_counter(frame)
                    if counter is not None:
                        self.arrivals.write("%d %d\n" % (time.monotonic_ns(), counter))
                    continue
                if container is None:
                    container = av.open(self.path("video-%s.webm" % self.cid), mode="w", format="webm")
                    stream = container.add_stream("libvpx", rate=30)
                    stream.width = frame.width
                    stream.height = frame.height
                    stream.pix_fmt = "yuv420p"
                    self.counts["width"] = frame.width
                    self.counts["height"] = frame.height
                if index % FRAME_DUMP_EVERY == 0 and index // FRAME_DUMP_EVERY < FRAME_DUMPS:
                    name = self.path("frame-%s-%d.bgra" % (self.cid, index))
                    with open(name + ".tmp", "wb") as f:
                        f.write(b"%d %d\n" % (frame.width, frame.height))
                        f.write(frame.to_ndarray(format="bgra").tobytes())
                    os.replace(name + ".tmp", name)
                index += 1
                if frame.width == stream.width and frame.height == stream.height:
                    frame.pts = None
                    for packet in stream.encode(frame):
                        container.mux(packet)
                self.counts["videoFrames"] = index
                self.summary()
        except MediaStreamError:
            pass
        finally:
            if container is not None:
                finish(container, stream)
            self.counts["videoDone"] = 1
            self.summary()


class Gateway:
    def __init__(self, folder, arrivals):
        self.folder = folder
        self.arrivals = arrivals
        self.dropped = False
        self.events = open(os.path.join(folder, "events.log"), "a", buffering=1)

    def log(self, line):
        self.events.write(line + "\n")

    async def drop_later(self, ws, pcs):
        while not any(pc.connectionState == "connected" for pc in pcs.values()):
            await asyncio.sleep(0.05)
        self.log("drop registration")
        for pc in list(pcs.values()):
            await pc.close()
        pcs.clear()
        await ws.send(json.dumps({"type": "unregisteredByServer", "reason": "maintenance"}))

    async def serve(self, ws, *unused):
        pcs = {}
        tasks = []
        try:
            async for text in ws:
                try:
                    message = json.loads(text)
                except ValueError:
                    self.log("bad json")
                    continue
                kind = message.get("type")
                rid = message.get("id")
                if kind == "register":
                    self.log("register user=%s app=%s device=%s client=%s alias=%s token-length=%d" % (
                        message.get("userId"), message.get("applicationId"), message.get("deviceId"),
                        message.get("clientId"), message.get("alias"), len(message.get("token", ""))))
                    if message.get("token") == "refused":
                        await ws.send(json.dumps({"type": "error", "id": rid, "description": "token refused"}))
                        continue
                    channel = "channel-%s" % message.get("userId")
                    await ws.send(json.dumps({"type": "registered", "id": rid, "channels": [{"id": channel}]}))
                    if message.get("deviceId") == "dropped-once" and not self.dropped:
                        # The gateway ends this first registration by itself once its upstream runs.
                        self.dropped = True
                        asyncio.ensure_future(self.drop_later(ws, pcs))
                elif kind == "unregister":
                    self.log("unregister")
                    for pc in pcs.values():
                        await pc.close()
                    pcs.clear()
                    await ws.send(json.dumps({"type": "unregistered", "id": rid}))
                elif kind == "openUpstream":
                    cid = message["connectionId"]
                    self.log("open %s media=%s channel=%s" % (cid, message.get("mediaId"), message.get("channelId")))
                    pc = RTCPeerConnection()
                    pcs[cid] = pc
                    recorder = Recorder(self.folder, cid, self.arrivals)

                    @pc.on("track")
                    def on_track(track, recorder=recorder):
                        self.log("track %s %s" % (recorder.cid, track.kind))
                        job = recorder.audio(track) if track.kind == "audio" else recorder.video(track)
                        tasks.append(asyncio.ensure_future(job))

                    await pc.setRemoteDescription(RTCSessionDescription(sdp=message["sdp"], type="offer"))
                    answer = await pc.createAnswer()
                    await pc.setLocalDescription(answer)
                    await ws.send(json.dumps({"type": "answer", "id": rid, "connectionId": cid,
                                              "sdp": pc.localDescription.sdp}))
                elif kind == "closeUpstream":
                    cid = message.get("connectionId")
                    self.log("close %s" % cid)
                    pc = pcs.pop(cid, None)
                    if pc:
                        await pc.close()
                    await ws.send(json.dumps({"type": "upstreamClosed", "id": rid, "connectionId": cid}))
                else:
                    self.log("unknown %s" % kind)
        except websockets.ConnectionClosed:
            pass
        finally:
            for pc in pcs.values():
                await pc.close()
            if tasks:
                await asyncio.gather(*tasks, return_exceptions=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--arrivals", action="store_true")
    args = parser.parse_args()
    gateway = Gateway(args.folder, args.arrivals)
    async with websockets.serve(gateway.serve, "127.0.0.1", args.port, max_size=1 << 20):
        print("listening on %d" % args.port, flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
