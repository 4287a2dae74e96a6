#!/usr/bin/python3
"""Slow clients for the load bench: N connections that each send their
request head one byte every INTERVAL seconds, for DURATION seconds. A
connection the service closes is opened again after a second. Prints, at
the end, how many were still open, how many the service closed, and the
longest time one was held. Loopback only.

  slow_clients.py PORT N INTERVAL DURATION [SOURCE_ADDRESS]
"""
import asyncio
import json
import sys
import time

HEAD = b"GET /api/templates HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4000


async def client(port, interval, deadline, source, stats):
    while time.monotonic() < deadline:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
        except OSError:
            stats["refused"] += 1
            await asyncio.sleep(1)
            continue
        opened = time.monotonic()
        stats["open"] += 1
        closed = False
        try:
            for byte in HEAD:
                writer.write(bytes([byte]))
                await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(1), timeout=interval)
                    if not data:
                        closed = True
                        break
                except asyncio.TimeoutError:
                    pass
                if time.monotonic() >= deadline:
                    break
        except (ConnectionError, OSError):
            closed = True
        stats["open"] -= 1
        stats["longest_held_s"] = max(stats["longest_held_s"], time.monotonic() - opened)
        if closed:
            stats["closed_by_service"] += 1
            await asyncio.sleep(1)
        writer.close()


async def main():
    port, count, interval, duration = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    source = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
    stats = {"open": 0, "closed_by_service": 0, "refused": 0, "longest_held_s": 0.0}
    deadline = time.monotonic() + duration
    tasks = [asyncio.create_task(client(port, interval, deadline, source, stats)) for _ in range(count)]
    await asyncio.sleep(duration - 0.5)
    held_at_end = stats["open"]
    await asyncio.gather(*tasks, return_exceptions=True)
    stats["held_at_end"] = held_at_end
    print(json.dumps(stats))


asyncio.run(main())
