// An independent MPPS requester that sends requests at the same moment on associations of their own.
//
//   node parallel_peer.js HOST PORT CALLING_AE CALLED_AE SCRIPT.json
//
// SCRIPT: {"rounds": [[request, ...], ...]}, each request {"type": "ncreate" | "nset", "instance": UID,
// "dataset": {...}} as for dimse_peer.js. All requests of a round go out at once, each on its own
// association; the next round starts when every association of the round has ended.
//
// One line per request on standard output, in the order they end:
//   round R request I response TYPE status=XXXX
//   round R request I unanswered TYPE

'use strict';

const fs = require('fs');
const dimse = require('dcmjs-dimse');

const { Client, Dataset } = dimse;
const { NCreateRequest, NSetRequest } = dimse.requests;

const kMpps = '1.2.840.10008.3.1.2.3.3';

dimse.log.setLevel(process.env.DIMSE_PEER_LOG || 'silent');

function send(host, port, callingAE, calledAE, round, index, step) {
  return new Promise((resolve) => {
    const request = step.type === 'nset' ? new NSetRequest(kMpps, step.instance)
                                         : new NCreateRequest(kMpps, step.instance);
    request.setDataset(new Dataset(step.dataset));
    const prefix = `round ${round} request ${index}`;
    let answered = false;
    request.on('response', (response) => {
      answered = true;
      console.log(`${prefix} response ${step.type} status=` +
                  Number(response.getStatus()).toString(16).toUpperCase().padStart(4, '0'));
    });
    const client = new Client();
    client.addRequest(request);
    client.on('closed', () => {
      if (!answered)
        console.log(`${prefix} unanswered ${step.type}`);
      resolve();
    });
    client.on('networkError', () => {});
    client.send(host, Number(port), callingAE, calledAE,
                { connectTimeout: 5000, associationTimeout: 5000, pduTimeout: 10000 });
  });
}

async function main() {
  const [host, port, callingAE, calledAE, scriptFile] = process.argv.slice(2);
  const script = JSON.parse(fs.readFileSync(scriptFile, 'utf8'));
  for (let round = 0; round < script.rounds.length; ++round)
    await Promise.all(script.rounds[round].map(
        (step, index) => send(host, port, callingAE, calledAE, round, index, step)));
}

main();
