#!/usr/bin/env python3
"""Writes OlderRecorders.h: for each interface without an implementer in the library, a
macro of overrides that record their own position in the interface, and a function that
calls every operation once through the interface. Run after changing those interfaces:
  python3 tests/pkengine/gen_older_recorders.py > tests/pkengine/OlderRecorders.h
With --check FILE it fails when FILE is not what it would write."""
import io
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(__file__), '..', '..', 'Source', 'pkengine')
HEADERS = ['vqMPArithTypes.h', 'vqMPPKTypes.h', 'Veldrin.DSI.PKTypes.h']
# (C++ name as written in the tests, struct name, header, prefix for nested type aliases)
IFACES = [
    ('vq::iMPIntegerConv', 'iMPIntegerConv', 'vqMPArithTypes.h', ''),
    ('vq::iMPIntegerConv2', 'iMPIntegerConv2', 'vqMPArithTypes.h', ''),
    ('vq::iMPIntegerEx', 'iMPIntegerEx', 'vqMPArithTypes.h', ''),
    ('vq::iMPIntegerEx2', 'iMPIntegerEx2', 'vqMPArithTypes.h', ''),
    ('vq::iMPFiniteFieldElement', 'iMPFiniteFieldElement', 'vqMPArithTypes.h', ''),
    ('vq::iMPFiniteFieldElement2', 'iMPFiniteFieldElement2', 'vqMPArithTypes.h', ''),
    ('vq::iPrimeGenParams', 'iPrimeGenParams', 'vqMPArithTypes.h', ''),
    ('vq::iStandardPrimeParams', 'iStandardPrimeParams', 'vqMPArithTypes.h', ''),
    ('vq::iStrongPrimeParams', 'iStrongPrimeParams', 'vqMPArithTypes.h', ''),
    ('vq::ISubGroupParams', 'ISubGroupParams', 'vqMPArithTypes.h', ''),
    ('vq::IDSAParams', 'IDSAParams', 'vqMPArithTypes.h', ''),
    ('vq::iMaurerParams', 'iMaurerParams', 'vqMPArithTypes.h', ''),
    ('vq::mppk::iKeyAndCertStore', 'iKeyAndCertStore', 'vqMPPKTypes.h', 'vq::mppk::'),
    ('vq::iVdMPDLArith', 'iVdMPDLArith', 'vqMPPKTypes.h', 'vq::iVdMPDLArith::'),
    ('vq::iMPPublicKey', 'iMPPublicKey', 'Veldrin.DSI.PKTypes.h', ''),
    ('vq::iPKPublicKeyInfo', 'iPKPublicKeyInfo', 'Veldrin.DSI.PKTypes.h', ''),
    ('vq::iMPKeyList', 'iMPKeyList', 'Veldrin.DSI.PKTypes.h', ''),
]
ALIASES = {'vq::iVdMPDLArith::': ['Params', 'Priv', 'Publ', 'Tag', 'Key'], 'vq::mppk::': ['iMPPrivateKey']}


def split_params(text):
    out, depth, cur = [], 0, ''
    for ch in text:
        if ch in '<(':
            depth += 1
        elif ch in '>)':
            depth -= 1
        if ch == ',' and depth == 0:
            out.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def operations(src, struct):
    m = re.search(r'\nstruct ' + struct + r' : [^{]*\{(.*?)\n\};', src, re.S)
    body = re.sub(r'//[^\n]*', '', m.group(1))
    ops = []
    for stmt in body.split(';'):
        stmt = ' '.join(stmt.split())
        d = re.match(r'virtual (.+?) ?\b(\w+)\((.*)\) = 0$', stmt)
        if d:
            params = [re.sub(r'\s*\b\w+$', '', p) for p in split_params(d.group(3))]
            ops.append((d.group(1), d.group(2), params))
    return ops


def qualify(t, prefix):
    for a in ALIASES.get(prefix, []):
        t = re.sub(r'\b' + a + r'\b', prefix + a, t)
    return t


def main():
    srcs = {h: open(os.path.join(ROOT, h)).read() for h in HEADERS}
    out = io.StringIO()
    w = out.write
    w('// Written by gen_older_recorders.py from the interface declarations; do not edit.\n')
    w('// Each override records its position among the operations its interface adds, and the\n// last interface argument it received.\n')
    w('#pragma once\n\n#include <vector>\n\n#include "vqMPPKTypes.h"\n\nnamespace vqtest {\n\n')
    w('struct tCallLog {\n  std::vector<int> fCalls;\n  vq::IInterface* fLastArg = nullptr;  // the last counted argument received, uncounted\n};\n\n')
    for cname, struct, header, prefix in IFACES:
        ops = operations(srcs[header], struct)
        macro = 'VQTEST_REC_' + struct.upper()
        w('// %s: %d operations\n#define %s \\\n' % (cname, len(ops), macro))
        for i, (ret, name, params) in enumerate(ops):
            ret_q = qualify(ret, prefix)
            plist, body = [], 'fCalls.push_back(%d);' % i
            for k, p in enumerate(params):
                q = qualify(p, prefix)
                if re.match(r'const (IPtr<.*>|MPI|.*::(Params|Priv|Publ|Tag|Key))&$', q):
                    plist.append('%s p%d' % (q, k))
                    body += ' fLastArg = p%d.get();' % k
                else:
                    plist.append(q)
            plist = ', '.join(plist)
            if ret_q != 'void':
                body += ' return {};'
            w('  %s %s(%s) override { %s } \\\n' % (ret_q, name, plist, body))
        w('\n')
        w('inline int CallAll(%s* aIntf) {\n' % cname)
        for i, (ret, name, params) in enumerate(ops):
            decls, args = [], []
            for k, p in enumerate(params):
                t = qualify(p, prefix)
                bare = re.sub(r'^const ', '', t).rstrip('&').strip()
                decls.append('%s a%d{};' % (bare, k))
                args.append('a%d' % k)
            w('  { %s aIntf->%s(%s); }\n' % (' '.join(decls), name, ', '.join(args)))
        w('  return %d;\n}\n\n' % len(ops))
    w('''// Runs every operation of one interface and answers the positions recorded; aCount
// is how many operations the interface adds.
template <class I>
std::vector<int> Positions(tCallLog& aLog, I* aIntf, int& aCount) {
  aLog.fCalls.clear();
  aCount = CallAll(aIntf);
  return aLog.fCalls;
}
inline std::vector<int> Upto(int aCount) {
  std::vector<int> r;
  for (int i = 0; i < aCount; ++i) r.push_back(i);
  return r;
}

''')
    w('}  // namespace vqtest\n')
    if len(sys.argv) == 3 and sys.argv[1] == '--check':
        if open(sys.argv[2]).read() != out.getvalue():
            sys.exit('%s is out of date: run %s' % (sys.argv[2], __file__))
    else:
        sys.stdout.write(out.getvalue())


main()
