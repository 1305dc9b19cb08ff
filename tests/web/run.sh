#!/usr/bin/env bash
echo "no web test yet"
