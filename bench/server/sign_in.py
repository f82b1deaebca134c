#!/usr/bin/env python3
"""Signs the benchmark account in and stores its first book list, so that
GetBooks has the whole list to send. Prints the token.

usage: sign_in.py BASE_URL   (BW_USER, BW_DIGEST, BW_BODY_FILE in the environment)
"""
import json
import os
import sys
import urllib.request


def post(url, body, token=None):
    request = urllib.request.Request(url, data=body, method="POST")
    request.add_header("Content-Type", "application/json; charset=utf-8")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request) as reply:
        return json.load(reply)


def main(argv):
    base = argv[1].rstrip("/")
    login = {"UserName": os.environ["BW_USER"], "Password": os.environ["BW_DIGEST"]}
    token = post(base + "/Login/v2", json.dumps(login).encode())["data"]["token"]
    with open(os.environ["BW_BODY_FILE"], "rb") as f:
        post(base + "/Scrivo/SaveBook", f.read().replace(b"@@N@@", b"initial"), token)
    print(token)


if __name__ == "__main__":
    main(sys.argv)
