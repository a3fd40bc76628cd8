// An independent DIMSE requester for the server's MPPS and storage-commitment tests.
//
//   node dimse_peer.js HOST PORT CALLING_AE CALLED_AE SCRIPT.json
//
// SCRIPT: {"requests": [...], "awaitReports": N, "lingerMs": N, "pduTimeoutMs": N (default 10000),
// "abortAfterLast": true|false}. Each request is one of
//   {"type": "ncreate", "instance": UID or "", "dataset": {...}}
//   {"type": "nset", "instance": UID, "dataset": {...}}
//   {"type": "naction", "sopClass": UID (default: storage commitment), "dataset": {...}}
//   {"type": "nevent", "eventType": N, "dataset": {...} (optional)}
// with data sets in dcmjs' naturalized form. With awaitReports the association stays open after the
// last answer until that many N-EVENT-REPORTs the server sends on it have arrived (30 s at most), and
// lingerMs longer; they are answered with success.
// With abortAfterLast the association is aborted as soon as the last answer arrives.
//
// One line per outcome on standard output:
//   response TYPE status=XXXX instance=UID | action=N | event=N   (as the response kind has them)
//   named TYPE class=UID instance=UID   (the response's Affected SOP Class and Instance UIDs, "-" when absent)
//   comment TYPE TEXT   (the response's Error Comment, when it has one)
//   event-report type=N transaction=UID committed=CLASS|INSTANCE,... failed=CLASS|INSTANCE|REASON,...
//   unanswered TYPE          (the association ended before the answer)
//   released | aborted | rejected | network-error TEXT

'use strict';

const fs = require('fs');
const dimse = require('dcmjs-dimse');
const eventReportLine = require('./event_report_line');

const { Client, Dataset } = dimse;
const { NCreateRequest, NSetRequest, NActionRequest, NEventReportRequest } = dimse.requests;
const { NEventReportResponse } = dimse.responses;

const kStorageCommitment = '1.2.840.10008.1.20.1';
const kStorageCommitmentInstance = '1.2.840.10008.1.20.1.1';
const kMpps = '1.2.840.10008.3.1.2.3.3';

dimse.log.setLevel(process.env.DIMSE_PEER_LOG || 'silent');

function hex(status) {
  return Number(status).toString(16).toUpperCase().padStart(4, '0');
}

function makeRequest(step) {
  switch (step.type) {
    case 'ncreate':
      return new NCreateRequest(kMpps, step.instance || '');
    case 'nset':
      return new NSetRequest(kMpps, step.instance);
    case 'naction':
      return new NActionRequest(step.sopClass || kStorageCommitment, kStorageCommitmentInstance, 1);
    case 'nevent':
      return new NEventReportRequest(step.sopClass || kStorageCommitment, kStorageCommitmentInstance,
                                     step.eventType || 1);
    default:
      throw new Error('unknown request type ' + step.type);
  }
}

const kAwaitCapMs = 30000;

// The client releases the association when its network says 'done' (every request answered); held
// back until `arrived()` holds or the cap passes. Returns what to call when something has arrived and
// when the association has ended.
function holdReleaseUntil(arrived) {
  const network = Object.getPrototypeOf(dimse.Scp.prototype);  // the client's too
  const emit = network.emit;
  let held = null;
  let cap = null;
  const release = () => {
    clearTimeout(cap);
    const done = held;
    held = null;
    if (done)
      done();
  };
  network.emit = function (event, ...args) {
    if (event !== 'done' || arrived())
      return emit.call(this, event, ...args);
    held = () => emit.call(this, event, ...args);
    cap = setTimeout(release, kAwaitCapMs);
    return true;
  };
  return {
    check: () => {
      if (held && arrived())
        release();
    },
    ended: () => {
      clearTimeout(cap);
      held = null;
    },
  };
}

function main() {
  const [host, port, callingAE, calledAE, scriptFile] = process.argv.slice(2);
  const script = JSON.parse(fs.readFileSync(scriptFile, 'utf8'));
  const client = new Client();
  const pending = new Set();
  let reports = 0;
  const release = holdReleaseUntil(() => reports >= (script.awaitReports || 0));

  script.requests.forEach((step, index) => {
    const request = makeRequest(step);
    if (step.dataset)
      request.setDataset(new Dataset(step.dataset));
    const key = step.type + '#' + index;
    pending.add(key);
    request.on('response', (response) => {
      pending.delete(key);
      let line = `response ${step.type} status=${hex(response.getStatus())}`;
      if (step.type === 'ncreate' || step.type === 'nset')
        line += ` instance=${response.getAffectedSopInstanceUid() || '-'}`;
      else if (step.type === 'naction')
        line += ` action=${response.getActionTypeId()}`;
      else
        line += ` event=${response.getEventTypeId()}`;
      console.log(line);
      console.log(`named ${step.type} class=${response.getAffectedSopClassUid() || '-'}` +
                  ` instance=${response.getAffectedSopInstanceUid() || '-'}`);
      if (response.getErrorComment())
        console.log(`comment ${step.type} ${response.getErrorComment()}`);
      if (script.abortAfterLast && index === script.requests.length - 1) {
        console.log('aborting');
        client.abort();
      }
    });
    client.addRequest(request);
  });

  client.on('nEventReportRequest', (request, callback) => {
    console.log(eventReportLine(request));
    const response = NEventReportResponse.fromRequest(request);
    response.setStatus(0);
    callback(response);
    reports++;
    setImmediate(release.check);  // after the answer has gone
  });
  client.on('associationReleased', () => console.log('released'));
  client.on('associationRejected', () => console.log('rejected'));
  client.on('abort', () => console.log('aborted'));
  client.on('networkError', (e) => console.log('network-error ' + (e && e.message ? e.message : e)));
  client.on('closed', () => {
    release.ended();
    for (const key of pending)
      console.log('unanswered ' + key.split('#')[0]);
    pending.clear();
  });

  client.send(host, Number(port), callingAE, calledAE, {
    connectTimeout: 5000,
    associationTimeout: 5000,
    pduTimeout: script.pduTimeoutMs || 10000,
    associationLingerTimeout: script.lingerMs || 0,
  });
}

main();
