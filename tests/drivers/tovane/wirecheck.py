#!/usr/bin/python3
"""Reads the recorded bytes of one Tovane job with impacket's DCE/RPC PDU classes and NDR
types, independently of the driver's own code, and checks what the order service receives.
Each file's request is also encoded anew with impacket's NDR types, in the order NDR gives
the parameters (a pipe's chunks after every other [in] parameter), and must match byte for byte.

Usage: wirecheck.py <recording> <request number>
The recording is a sequence of records: 'C' (client to service) or 'S', a little-endian 32-bit
length, then that many bytes of one PDU.
"""
import struct
import sys

from impacket.dcerpc.v5 import rpcrt
from impacket.dcerpc.v5.ndr import NDRSTRUCT, NDRSHORT, NDRUSHORT, NDRLONG, NDRULONG, NDRHYPER, NDRUniConformantArray
from impacket.uuid import uuidtup_to_bin

INTERFACE = uuidtup_to_bin(('6B4E94FE-5FC7-40A0-ACF3-BAE3063C9CFE', '1.0'))
NDR = uuidtup_to_bin(('8a885d04-1ceb-11c9-9fe8-08002b104860', '2.0'))


class ClientInfo(NDRSTRUCT):
    structure = (
        ('userName', '20s=b""'),
        ('computerName', '20s=b""'),
        ('adapter', '6s=b""'),
        ('ip', '4s=b""'),
        ('reserved50', NDRSHORT),
        ('clientVersion', NDRULONG),
        ('reserved56', NDRSHORT),
        ('reserved58', '38s=b""'),
    )


class FileHeader(NDRSTRUCT):
    structure = (
        ('marker', NDRSHORT),
        ('fileCount', NDRSHORT),
        ('fileNumber', NDRSHORT),
        ('fileName', '18s=b""'),
        ('fileSize', NDRLONG),
        ('formatCode', NDRLONG),
        ('four', NDRSHORT),
        ('prints', NDRSHORT),
        ('twoFiftyFive', NDRSHORT),
        ('backprint', '120s=b""'),
        ('reserved158', '120s=b""'),
        ('reserved278', NDRSHORT),
        ('paperWidth', NDRUSHORT),
        ('pageHeight', NDRUSHORT),
        ('surface', NDRSHORT),
        ('reserved286', '10s=b""'),
        ('requestNumber', NDRHYPER),
        ('reserved304', '8s=b""'),
        ('reserved312', '8s=b""'),
    )


class OrderRecord(NDRSTRUCT):
    structure = (
        ('marker', NDRSHORT),
        ('fileCount', NDRSHORT),
        ('reserved4', NDRSHORT),
        ('c6', NDRSHORT),
        ('c8', NDRSHORT),
        ('c10', NDRSHORT),
        ('reserved12', '10s=b""'),
        ('paperFitting', NDRSHORT),
        ('reserved24', NDRSHORT),
        ('reserved26', NDRSHORT),
        ('colourFlag', NDRSHORT),
        ('reserved30', NDRSHORT),
        ('requestNumber', NDRHYPER),
        ('reserved40', NDRSHORT),
        ('reserved42', '22s=b""'),
    )


class PipeChunk(NDRSTRUCT):
    # One chunk of a byte pipe: a conformant array of bytes (its count first).
    structure = (('Data', NDRUniConformantArray),)


def check(condition, text):
    if not condition:
        print('FAILED: ' + text)
        sys.exit(1)


def align(offset, n):
    return (offset + n - 1) // n * n


def read(kind, stub, offset, alignment, size):
    offset = align(offset, alignment)
    value = kind()
    value.fromString(stub[offset:offset + size])
    check(len(value.getData()) == size, '%s is %d bytes' % (kind.__name__, size))
    return value, offset + size


def pad(data, n):
    return data + b'\0' * (align(len(data), n) - len(data))


def encode_transmit_file(client, header, content):
    """TovaneTransmitFile's stub: client info, file header, then the pipe in chunks of 16384
    bytes ended by an empty one."""
    stub = pad(client.getData(), 8) + header.getData()
    chunks = [content[i:i + 16384] for i in range(0, len(content), 16384)] + [b'']
    for piece in chunks:
        chunk = PipeChunk()
        chunk['Data'] = piece
        stub = pad(stub, 4) + chunk.getData()
    return stub


def main():
    data = open(sys.argv[1], 'rb').read()
    request_number = int(sys.argv[2])
    records = []
    at = 0
    while at < len(data):
        direction = chr(data[at])
        (length,) = struct.unpack_from('<L', data, at + 1)
        records.append((direction, data[at + 5:at + 5 + length]))
        at += 5 + length

    calls = []  # (opnum, stub) of every request, reassembled
    partial = {}
    binds = 0
    for direction, pdu in records:
        header = rpcrt.MSRPCHeader(pdu)
        check(header['ver_major'] == 5 and header['ver_minor'] == 0, 'protocol version 5.0')
        check(header['frag_len'] == len(pdu), 'fragment length')
        check(header['representation'] == 0x10, 'little-endian ASCII IEEE data representation')
        if direction == 'C' and header['type'] == rpcrt.MSRPC_BIND:
            binds += 1
            bind = rpcrt.MSRPCBind(pdu[16:])
            check(bind['ctx_num'] == 1, 'one presentation context')
            item = rpcrt.CtxItem(bind['ctx_items'])
            check(item['AbstractSyntax'] == INTERFACE, 'the bind names the interface 1.0')
            check(item['TransItems'] == 1 and item['TransferSyntax'] == NDR, 'the bind offers NDR 2.0')
        elif direction == 'S' and header['type'] == rpcrt.MSRPC_BINDACK:
            ack = rpcrt.MSRPCBindAck(pdu)
            result = rpcrt.CtxItemResult(ack['ctx_items'])
            check(result['Result'] == 0 and result['TransferSyntax'] == NDR, 'the context is accepted with NDR')
        elif direction == 'C' and header['type'] == rpcrt.MSRPC_REQUEST:
            request = rpcrt.MSRPCRequestHeader(pdu)
            call = header['call_id']
            stub = pdu[24:]
            if request['flags'] & rpcrt.PFC_FIRST_FRAG:
                partial[call] = (request['op_num'], b'')
            check(call in partial, 'a fragment belongs to a started call')
            partial[call] = (partial[call][0], partial[call][1] + stub)
            if request['flags'] & rpcrt.PFC_LAST_FRAG:
                calls.append(partial.pop(call))
        elif direction == 'S':
            check(header['type'] in (rpcrt.MSRPC_RESPONSE, rpcrt.MSRPC_BINDACK), 'the service answered')

    check(binds == 1, 'one bind for the job')
    opnums = [c[0] for c in calls]
    files = opnums.count(1)
    check(opnums == [0, 5, 5, 8] + [1] * files + [2], 'procedure order %r' % opnums)

    # TovaneGetPaper: selector 0, then the count; the second call asks for what the first needed.
    selector = NDRSHORT()
    selector.fromString(calls[1][1][0:2])
    check(selector['Data'] == 0 and len(calls[1][1]) == 8, 'TovaneGetPaper selector 0 and a count')
    check(struct.unpack_from('<L', calls[1][1], 4)[0] == 0, 'the first TovaneGetPaper offers no room')

    for number, (opnum, stub) in enumerate(calls[4:4 + files], start=1):
        client, offset = read(ClientInfo, stub, 0, 4, 96)
        check(client['clientVersion'] == 0x01000500, 'client version')
        header, offset = read(FileHeader, stub, offset, 8, 320)
        sizes = []
        content = b''
        while True:
            offset = align(offset, 4)
            chunk = PipeChunk()
            chunk.fromString(stub[offset:])
            payload = chunk['Data']
            payload = payload if isinstance(payload, bytes) else b''.join(payload)
            size = len(payload)
            sizes.append(size)
            content += payload
            offset += 4 + size
            if size == 0:
                break
        check(offset == len(stub), 'the empty chunk ends the stub')
        check(header['marker'] == -1 and header['fileNumber'] == number, 'file header numbering')
        check(header['fileCount'] == files, 'file count')
        check(header['fileSize'] == len(content), 'file size matches the pipe')
        check(header['four'] == 4 and header['twoFiftyFive'] == 255, 'file header constants')
        check(header['requestNumber'] == request_number, 'request number in the file header')
        if len(content) == 40000:
            check(sizes == [16384, 16384, 7232, 0], 'pipe chunks %r' % sizes)
        check(stub == encode_transmit_file(client, header, content),
              'file %d: the request equals the independent encoding' % number)

    _, offset = read(ClientInfo, calls[-1][1], 0, 4, 96)
    order, offset = read(OrderRecord, calls[-1][1], offset, 8, 64)
    check(offset == 160 == len(calls[-1][1]), 'TovaneSetOrder stub is 160 bytes')
    check(order['marker'] == -1 and order['fileCount'] == files, 'order record count')
    check(order['c6'] == order['c8'] == order['c10'] == 825, 'order constants')
    check(order['requestNumber'] == request_number, 'request number in the order')
    print('wire ok: %d calls, %d files' % (len(calls), files))


if __name__ == '__main__':
    main()
