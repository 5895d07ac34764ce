#!/usr/bin/python3
"""The latency benchmark's peer: aiortc publishing the synthetic camera's counter pattern to the
stand-in gateway over the same signalling. Writes "<CLOCK_MONOTONIC ns> <counter>" for each
picture it hands to aiortc's encoder into --sent, and closes once a line arrives on its standard
input. ICE on 127.0.0.1 only."""
import argparse
import asyncio
import json
import sys
import time

import aioice.ice

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

import av  # noqa: E402
import numpy  # noqa: E402
import websockets  # noqa: E402
from aiortc import RTCPeerConnection, RTCSessionDescription, VideoStreamTrack  # noqa: E402

COUNTER_BITS = 16
COUNTER_ROWS = 16


class Pattern(VideoStreamTrack):
    def __init__(self, width, height, frames, sent):
        super().__init__()
        self.width, self.height, self.frames = width, height, frames
        self.sent = open(sent, "w", buffering=1)
        self.count = 0
        self.done = asyncio.Event()

    async def recv(self):
        pts, time_base = await self.next_timestamp()
        n = self.count
        self.count += 1
        if self.count >= self.frames:
            self.done.set()
        w, h = self.width, self.height
        luma = numpy.full((h, w), 128, numpy.uint8)
        block = w // COUNTER_BITS
        block -= block % 2
        for bit in range(COUNTER_BITS):
            on = (n >> (COUNTER_BITS - 1 - bit)) & 1
            luma[0:COUNTER_ROWS, bit * block:(bit + 1) * block] = 235 if on else 16
        chroma = numpy.full((h // 4, w), 128, numpy.uint8)
        frame = av.VideoFrame.from_ndarray(numpy.vstack([luma, chroma, chroma]), format="yuv420p")
        frame.pts, frame.time_base = pts, time_base
        self.sent.write("%d %d\n" % (time.monotonic_ns(), n))
        return frame


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--frames", type=int, default=150)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--sent", required=True)
    args = parser.parse_args()
    async with websockets.connect(args.url) as ws:
        await ws.send(json.dumps({"type": "register", "id": 1, "applicationId": "bench", "userId": "peer",
                                  "deviceId": "d", "clientId": "c", "alias": "", "token": "t"}))
        channel = json.loads(await ws.recv())["channels"][0]["id"]
        pc = RTCPeerConnection()
        track = Pattern(args.width, args.height, args.frames, args.sent)
        pc.addTrack(track)
        await pc.setLocalDescription(await pc.createOffer())
        await ws.send(json.dumps({"type": "openUpstream", "id": 2, "channelId": channel, "connectionId": "peer-1",
                                  "mediaId": "peer", "sdp": pc.localDescription.sdp}))
        answer = json.loads(await ws.recv())
        await pc.setRemoteDescription(RTCSessionDescription(sdp=answer["sdp"], type="answer"))
        await track.done.wait()
        # The benchmark writes a line once the gateway has decoded the last picture (or gives up).
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
        await pc.close()


if __name__ == "__main__":
    asyncio.run(main())
