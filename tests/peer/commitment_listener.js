// An independent storage-commitment requester's listening side: takes the associations on which a
// server delivers storage-commitment results.
//
//   node commitment_listener.js PORT MODE
//
// MODE: "accept" (Verification and Storage Commitment accepted), "verification-only" (Storage
// Commitment refused), "reject" (every association rejected).
//
// One line per outcome on standard output:
//   listening
//   association calling=AE called=AE
//   event-report type=N transaction=UID committed=CLASS|INSTANCE,... failed=CLASS|INSTANCE|REASON,...
//   rejected

'use strict';

const dimse = require('dcmjs-dimse');
const eventReportLine = require('./event_report_line');

const { Server, Scp } = dimse;
const { NEventReportResponse, CEchoResponse } = dimse.responses;
const { PresentationContextResult, RejectResult, RejectSource, RejectReason, SopClass, Status } = dimse.constants;

const kStorageCommitment = '1.2.840.10008.1.20.1';

dimse.log.setLevel(process.env.DIMSE_PEER_LOG || 'silent');

const [port, mode] = process.argv.slice(2);

class CommitmentScp extends Scp {
  associationRequested(association) {
    this.association = association;
    console.log(`association calling=${association.getCallingAeTitle()} called=${association.getCalledAeTitle()}`);
    if (mode === 'reject') {
      console.log('rejected');
      this.sendAssociationReject(RejectResult.Permanent, RejectSource.ServiceUser, RejectReason.NoReasonGiven);
      return;
    }
    for (const entry of association.getPresentationContexts()) {
      const context = association.getPresentationContext(entry.id);
      const wanted = context.getAbstractSyntaxUid() === SopClass.Verification ||
                     (mode === 'accept' && context.getAbstractSyntaxUid() === kStorageCommitment);
      if (wanted)
        context.setResult(PresentationContextResult.Accept, context.getTransferSyntaxUids()[0]);
      else
        context.setResult(PresentationContextResult.RejectAbstractSyntaxNotSupported);
    }
    this.sendAssociationAccept();
  }

  associationReleaseRequested() {
    this.sendAssociationReleaseResponse();
  }

  cEchoRequest(request, callback) {
    const response = CEchoResponse.fromRequest(request);
    response.setStatus(Status.Success);
    callback(response);
  }

  nEventReportRequest(request, callback) {
    console.log(eventReportLine(request));
    const response = NEventReportResponse.fromRequest(request);
    response.setStatus(Status.Success);
    callback(response);
  }

  abort() {}
}

const server = new Server(CommitmentScp);
server.on('listening', () => console.log('listening'));
server.on('networkError', (e) => console.log('network-error ' + (e && e.message ? e.message : e)));
server.listen(Number(port));
