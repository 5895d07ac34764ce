// Runs node-media-server's RTMP server on 127.0.0.1:<port> (the first argument) until it is
// signalled. The package listens on every interface; the listen call is narrowed to loopback.
'use strict';
const net = require('net');

const port = Number(process.argv[2]);
if (!Number.isInteger(port) || port <= 0 || port > 65535) {
  console.error('usage: node server.js <port>');
  process.exit(2);
}

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (first, ...rest) {
  if (typeof first === 'number') return listen.call(this, first, '127.0.0.1', ...rest);
  return listen.call(this, first, ...rest);
};

const NodeMediaServer = require('node-media-server');
const server = new NodeMediaServer({
  logType: 3,
  rtmp: { port, chunk_size: 60000, gop_cache: false, ping: 30, ping_timeout: 60 },
});
server.run();
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    try {
      server.stop();
    } finally {
      process.exit(0);
    }
  });
}
