#!/bin/sh
# How the certificates, keys and CRL of this folder were made (OpenSSL 3.0 command line).
# rsa2048.der: about 1 KiB; rsa4096-ext.der: about 4 KiB (many extensions and names).
set -e
cd "$(dirname "$0")"
t=$(mktemp -d)
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$t/k2048.pem"
openssl req -x509 -key "$t/k2048.pem" -sha256 -days 365 -subj "/C=DE/O=Veldrin Test/CN=rsa2048.example" \
  -addext "subjectAltName=DNS:rsa2048.example,DNS:www.rsa2048.example" -addext "keyUsage=critical,digitalSignature" -set_serial 0x1f2e3d4c5b6a79 -outform DER -out rsa2048.der
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out "$t/k4096.pem"
san="subjectAltName=DNS:a.example"
for i in $(seq 1 93); do san="$san,DNS:host-$i.service.example"; done
openssl req -x509 -key "$t/k4096.pem" -sha384 -days 36500 \
  -subj "/C=DE/ST=Berlin/L=Berlin/O=Veldrin Test/OU=Certificates/CN=rsa4096.example/emailAddress=pki@example.org" \
  -addext "$san" -addext "keyUsage=critical,digitalSignature,keyEncipherment" \
  -addext "extendedKeyUsage=serverAuth,clientAuth" -addext "basicConstraints=critical,CA:FALSE" \
  -addext "certificatePolicies=1.2.3.4.5" -addext "crlDistributionPoints=URI:http://crl.example/ca.crl" \
  -addext "authorityInfoAccess=OCSP;URI:http://ocsp.example/" \
  -set_serial 0x00c0ffee0123456789abcdef0123456789 -outform DER -out rsa4096-ext.der
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$t/k256.pem"
openssl req -x509 -key "$t/k256.pem" -sha256 -days 30 -subj "/CN=ec256.example" \
  -outform DER -out ec256.der
rm -rf "$t"
