#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into corpus/<target>/ (run from anywhere)."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def frame(payload):
    return struct.pack(">I", len(payload)) + payload.encode()


def continued(payload):
    """A frame whose message goes on in the next one."""
    return struct.pack(">I", 0x80000000 | len(payload)) + payload.encode()


def compact(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


DELTA = {"Changes": [
    {"UpdateKind": "ukModify",
     "Old": {"JOBID": 1, "JOBNAME": "Backup", "DESCRIPTION": "Nightly", "JOBCMD": None},
     "New": {"JOBNAME": "Backup all"}},
    {"UpdateKind": "ukInsert",
     "New": {"JOBID": 90, "JOBNAME": "Clean", "DESCRIPTION": "Temp files", "JOBCMD": "noop"}},
    {"UpdateKind": "ukDelete",
     "Old": {"JOBID": 4, "JOBNAME": "Mail", "DESCRIPTION": "Send", "JOBCMD": "m.sh"}}]}
PARAMS = [{"Name": "JOB_COUNTRY", "DataType": "ftWideString", "Value": "Australia"}]
CUSTOMER = {"type": "Customer.TCustomer", "id": 1,
            "fields": {"FName": "Anna", "FAge": 31, "FMaritalStatus": "msSingle"}}

MESSAGES = [
    {"op": "auth-start", "scram": "n,,n=user,r=abcdef"},
    {"op": "auth-finish", "scram": "c=biws,r=abcdefXYZ,p=cHJvb2Y="},
    {"op": "prepare", "kind": "DataServer.ServerMethod", "text": "TDSServerMethods.GetServerDateTime"},
    {"op": "execute", "cmd": 3, "args": [{"o": 0, "t": "int32", "v": 5}]},
    {"op": "execute", "cmd": 1, "args": [{"o": 1, "t": "json", "v": compact(DELTA)},
                                         {"o": 0, "t": "wstring", "v": "DSPJob"}]},
    {"op": "execute", "cmd": 2, "args": [{"o": 0, "t": "reader", "v": {
        "id": 0, "cols": [{"name": "DEPT_NO", "type": "wstring", "size": 3, "required": True, "flags": 6},
                          {"name": "BUDGET", "type": "double", "size": 0, "required": False, "flags": 1}],
        "rows": [["900", 1.5], ["901", None]], "eof": True}}]},
    {"op": "callback-result", "v": "true"},
    {"op": "callback-error", "class": "EAbstractError", "message": "Abstract error"},
    {"op": "fetch", "reader": 7},
    {"op": "close-reader", "reader": 7},
    {"op": "close-command", "cmd": 3},
    {"op": "bye"},
    {"op": "auth-challenge", "scram": "r=abcdefXYZ,s=c2FsdA==,i=4096"},
    {"op": "auth-done", "scram": "v=c2ln"},
    {"op": "prepared", "cmd": 3, "params": [{"name": "ReturnValue", "type": "datetime", "dir": "return", "ordinal": 0}]},
    {"op": "result", "cmd": 3, "values": [{"o": 1, "t": "boolean", "v": True}, {"o": 2, "t": "datetime", "v": 46376.4376}]},
    {"op": "callback", "cmd": 3, "o": 0, "kind": "json", "arg": "{\"status\":\"started\"}"},
    {"op": "rows", "reader": 7, "rows": [["100", "Sales", 12], [None, "x", -1]], "eof": False},
    {"op": "ok"},
    {"op": "error", "class": "EDatabaseError", "message": "Record not found", "fatal": False},
    # json values embedded as they are
    {"op": "execute", "cmd": 1, "args": [{"o": 0, "t": "wstring", "v": "DSPJob"}, {"o": 1, "t": "json", "j": DELTA},
                                         {"o": 2, "t": "int32", "v": -1}]},
    {"op": "result", "cmd": 4, "values": [{"o": 3, "t": "json", "j": {"ErrorCount": 0, "RolledBack": False, "Errors": []}}]},
    # a reader's first chunk inline in a result
    {"op": "result", "cmd": 5, "values": [{"o": 0, "t": "wstring", "v": "x"}, {"o": 5, "t": "reader", "v": {
        "id": 3, "cols": [{"name": "ID", "type": "int32", "size": 0, "required": True, "flags": 7},
                          {"name": "NAME", "type": "wstring", "size": 20, "required": False, "flags": 1},
                          {"name": "AMOUNT", "type": "double", "size": 0, "required": False, "flags": 1}],
        "rows": [[1, "a\u00e9", 1.5], [2, None, -2.0], [2147483647, "", 1e21]], "eof": False}}]},
    # a call of plain values only, which is read straight
    {"op": "execute", "cmd": 9, "args": [
        {"o": 0, "t": "int32", "v": -2147483648}, {"o": 1, "t": "int64", "v": 9223372036854775807},
        {"o": 2, "t": "double", "v": -1.5e-300}, {"o": 3, "t": "boolean", "v": False},
        {"o": 4, "t": "wstring", "v": "plain text"}, {"o": 5, "t": "astring", "v": "A"},
        {"o": 6, "t": "datetime", "v": 46376.4376736111}, {"o": 7, "t": "callback", "v": 2},
        {"o": 8, "t": "json", "v": None}, {"o": 9, "t": "reader", "v": None}]},
]


def main():
    for i, m in enumerate(MESSAGES):
        write("codec", "%02d-%s" % (i, m["op"]), compact(m))
    # rows: column count (byte % 4 + 1), one type byte per column (int32, int64, double,
    # boolean, wstring, astring, datetime, json by index), then the payload.
    write("rows", "mixed", bytes([3, 0, 4, 2]) + compact(
        {"op": "rows", "reader": 7, "rows": [[1, "a", 1.5], [None, "b\u00e9", -2], [2147483647, "", 0]], "eof": False}).encode())
    write("rows", "flags", bytes([1, 3, 7]) + compact({"op": "rows", "reader": 2, "rows": [[True, "{\"a\":1}"], [False, "null"]], "eof": True}).encode())
    write("rows", "error", bytes([0, 1]) + compact({"op": "error", "class": "TDBXError", "message": "Unknown reader 7", "fatal": True}).encode())
    write("rows", "dates", bytes([1, 6, 5]) + compact({"op": "rows", "reader": 3, "rows": [[46376.5, "x"], [None, None]], "eof": True}).encode())
    # frame: the first byte picks single frames only (even) or messages of several (odd).
    write("frame", "two-frames", b"\x00\x05" + frame('{"op":"ok"}')[:5] + b"\x40" + frame('{"op":"ok"}')[5:] + frame('{"op":"bye"}'))
    write("frame", "oversized", b"\x00\x04\x00\x01\x00\x00")
    write("frame", "zero", b"\x00\x04\x00\x00\x00\x00")
    joined = continued('{"op":') + continued('"ok"') + frame("}")
    write("frame", "joined", b"\x01" + bytes([len(joined) - 1]) + joined)
    write("frame", "continued-before-login", b"\x00\x09" + continued('{"op":'))

    write("json", "delta", json.dumps(DELTA))
    write("json", "customer", compact(CUSTOMER))
    write("json", "mixed", '[ "a\\u00e9\\n", 1.50, -0, 1E400, true, false, null, {"k":[{}]}, "\\ud83d\\ude00" ]')
    write("json", "nested", "[" * 40 + "]" * 40)

    write("embedded", "delta", compact(DELTA))
    write("embedded", "awkward", '[ "a\\u00e9\\n\\ud83d\\ude00", 1.50, -0, 1E400, true, null, {"k":[{}]}, 1' + "0" * 400 + ' ]')
    write("embedded", "scalar", '"caf\u00e9 \\" \\\\"')
    write("embedded", "word", "truefalse")
    write("embedded", "nested", "[" * 65 + "]" * 65)
    write("embedded", "broken", '{"a":[1,],"b":"\\udc00"}')

    write("unmarshal", "customer", compact(CUSTOMER))
    write("unmarshal", "ref", '{"type":"Customer.TCustomer","ref":1}')
    write("unmarshal", "married", '{"type":"Customer.TCustomer","id":2,"fields":{"FName":"","FAge":-5,"FMaritalStatus":"msMarried"}}')

    write("delta", "jobs", b"\x00" + json.dumps(DELTA).encode())
    write("delta", "employee-params", b"\x03" + compact(PARAMS).encode())
    write("delta", "country", b"\x02" + compact({"Changes": [{"UpdateKind": "ukInsert", "New": {"COUNTRY": "Xland", "CURRENCY": "Xd"}}]}).encode())

    def session(name, messages):
        write("session", name, "\n".join(compact(m) for m in messages) + "\n")

    def prepare(text):
        return {"op": "prepare", "kind": "DataServer.ServerMethod", "text": text}

    session("server-methods", [
        prepare("TDSServerMethods.GetServerDateTime"), {"op": "execute", "cmd": 1, "args": []},
        prepare("TDSServerMethods.ExecuteJob"), {"op": "execute", "cmd": 2, "args": [{"o": 0, "t": "int32", "v": 1}]},
        prepare("TDSServerMethods.Customer"), {"op": "execute", "cmd": 3, "args": []},
        prepare("TDSServerMethods.ListofDifferentTypes"), {"op": "execute", "cmd": 4, "args": []},
        {"op": "close-command", "cmd": 1}, {"op": "bye"}])
    session("department", [
        prepare("TDepartment.DepartmentOrderByName"), {"op": "execute", "cmd": 1, "args": []},
        prepare("TDepartment.GetDepartmentsOrderBy"), {"op": "execute", "cmd": 2, "args": []},
        {"op": "fetch", "reader": 1}, {"op": "close-reader", "reader": 1},
        prepare("TDepartment.Insert"), {"op": "execute", "cmd": 3, "args": [{"o": 0, "t": "reader", "v": {
            "id": 0, "cols": [{"name": "DEPT_NO", "type": "wstring", "size": 3, "required": True, "flags": 0},
                              {"name": "DEPARTMENT", "type": "wstring", "size": 25, "required": True, "flags": 0}],
            "rows": [["901", "Fuzzing"]], "eof": True}}]}])
    session("providers", [
        prepare("TDMMainServerModule.AS_GetRecords"),
        {"op": "execute", "cmd": 1, "args": [{"o": 0, "t": "wstring", "v": "DSPJob"}, {"o": 1, "t": "int32", "v": -1},
                                             {"o": 2, "t": "int32", "v": 1}, {"o": 3, "t": "json", "v": "[]"},
                                             {"o": 4, "t": "int32", "v": 0}]},
        prepare("TDMMainServerModule.AS_ApplyUpdates"),
        {"op": "execute", "cmd": 2, "args": [{"o": 0, "t": "wstring", "v": "DSPJob"},
                                             {"o": 1, "t": "json", "v": compact(DELTA)},
                                             {"o": 2, "t": "int32", "v": -1}]},
        {"op": "execute", "cmd": 2, "args": [{"o": 0, "t": "wstring", "v": "DSPJob"},
                                             {"o": 1, "t": "json", "j": DELTA},
                                             {"o": 2, "t": "int32", "v": -1}]},
        {"op": "execute", "cmd": 2, "args": [{"o": 0, "t": "wstring", "v": "DSPJob"},
                                             {"o": 1, "t": "json", "j": DELTA},
                                             {"o": 2, "t": "int32", "v": -1},
                                             {"o": 3, "t": "wstring", "v": "0123456789abcdef0123456789abcdef"},
                                             {"o": 4, "t": "json", "v": "[\"00000000000000000000000000000001\"]"}]},
        prepare("TEmployeeServerRDM.AS_GetRecords"),
        {"op": "execute", "cmd": 3, "args": [{"o": 0, "t": "wstring", "v": "DSPEmployee"}, {"o": 1, "t": "int32", "v": 5},
                                             {"o": 2, "t": "int32", "v": 0}, {"o": 3, "t": "json", "v": compact(PARAMS)},
                                             {"o": 4, "t": "int32", "v": 1}]},
        prepare("TDMMainServerModule.AS_ForgetApplies"),
        {"op": "execute", "cmd": 4, "args": [{"o": 0, "t": "json", "v": "[\"0123456789abcdef0123456789abcdef\"]"}]}])
    session("backup", [
        prepare("TDSServerBatch.StartBackup"),
        {"op": "execute", "cmd": 1, "args": [{"o": 0, "t": "callback", "v": 1}, {"o": 1, "t": "wstring", "v": "fuzz.db"}]},
        {"op": "callback-result", "v": "true"}, {"op": "callback-result", "v": "true"},
        {"op": "callback-error", "class": "Exception", "message": "stop"},
        {"op": "callback-result", "v": "null"}, {"op": "callback-result", "v": "true"}])


if __name__ == "__main__":
    main()
