#!/usr/bin/env python3
"""Generates the NF-e document model (TNFe.h) and the group writers/readers (.inc) from the
official layout schema, so that every element of the layout, in its order, with its type, size and
occurrence, reaches the model, the writer and the reader.

    python3 gerar_nfe.py XSD_DIR OUT_SRC_FISCAL_DIR

XSD_DIR is the schema package (leiauteNFe_v4.00.xsd, tiposBasico_v4.00.xsd, DFeTiposBasicos_v1.00.xsd).
The output is committed; run again when a new schema package is published.
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

XS = '{http://www.w3.org/2001/XMLSchema}'

# Fields kept as integers (the key and city/country codes are numbers in the model).
INT_FIELDS = {'cUF', 'cNF', 'mod', 'serie', 'nNF', 'cDV', 'cMunFG', 'cMun', 'cPais', 'CFOP', 'qVol', 'nItem',
              'nAdicao', 'nSeqAdic'}

# Coded fields read into the model's enumerations: (parent tag or None for any, tag) -> enum type.
ENUM_FIELDS = {
    ('ide', 'tpNF'): 'TTipoNFe',
    ('ide', 'idDest'): 'TpcnDestinoOperacao',
    ('ide', 'finNFe'): 'TpcnFinalidadeNFe',
    ('ide', 'indPres'): 'TpcnPresencaComprador',
    ('ide', 'tpEmis'): 'TpcnTipoEmissao',
    ('ide', 'tpAmb'): 'TpcnTipoAmbiente',
    ('ide', 'tpImp'): 'TpcnTipoImpressao',
    ('ide', 'indFinal'): 'TpcnConsumidorFinal',
    ('ide', 'procEmi'): 'TpcnProcessoEmissao',
    ('emit', 'CRT'): 'TpcnCRT',
    ('dest', 'indIEDest'): 'TpcnindIEDest',
    ('transp', 'modFrete'): 'TpcnModalidadeFrete',
    ('guiaTransito', 'tpGuia'): 'TtpGuia',
    ('ICMS', 'CST'): 'TCSTIcms',
    ('ICMS', 'CSOSN'): 'TCSOSNIcms',
    ('ICMS', 'orig'): 'TpcnOrigemMercadoria',
    ('ICMS', 'modBC'): 'TpcnDeterminacaoBaseIcms',
    ('ICMS', 'modBCST'): 'TpcnDeterminacaoBaseIcmsST',
}

# Groups whose variants (a choice of sub-groups chosen by the tax situation code) are one flat group in
# the model; the writer picks the variant from the code (functions Variante<Grupo> of the writer).
FLAT_GROUPS = {'ICMS', 'IPI', 'PIS', 'COFINS'}

# A choice between CNPJ and CPF is one field CNPJCPF: 14 characters write CNPJ, 11 write CPF.
CNPJCPF = {'CNPJ', 'CPF'}

# Field identifiers of the layout (messages show them); the tag path is used where none is listed.
IDS = {
    'ide/cUF': 'B02', 'ide/cNF': 'B03', 'ide/natOp': 'B04', 'ide/mod': 'B06', 'ide/serie': 'B07', 'ide/nNF': 'B08',
    'ide/dhEmi': 'B09', 'ide/dhSaiEnt': 'B10', 'ide/tpNF': 'B11', 'ide/idDest': 'B11a', 'ide/cMunFG': 'B12',
    'ide/tpImp': 'B21', 'ide/tpEmis': 'B22', 'ide/cDV': 'B23', 'ide/tpAmb': 'B24', 'ide/finNFe': 'B25',
    'ide/indFinal': 'B25a', 'ide/indPres': 'B25b', 'ide/indIntermed': 'B25c', 'ide/procEmi': 'B26',
    'ide/verProc': 'B27', 'ide/dhCont': 'B28', 'ide/xJust': 'B29',
    'emit/CNPJ': 'C02', 'emit/CPF': 'C02a', 'emit/xNome': 'C03', 'emit/xFant': 'C04', 'emit/IE': 'C17',
    'emit/IEST': 'C18', 'emit/IM': 'C19', 'emit/CNAE': 'C20', 'emit/CRT': 'C21',
    'enderEmit/xLgr': 'C06', 'enderEmit/nro': 'C07', 'enderEmit/xCpl': 'C08', 'enderEmit/xBairro': 'C09',
    'enderEmit/cMun': 'C10', 'enderEmit/xMun': 'C11', 'enderEmit/UF': 'C12', 'enderEmit/CEP': 'C13',
    'enderEmit/cPais': 'C14', 'enderEmit/xPais': 'C15', 'enderEmit/fone': 'C16',
    'dest/CNPJ': 'E02', 'dest/CPF': 'E03', 'dest/idEstrangeiro': 'E03a', 'dest/xNome': 'E04',
    'dest/indIEDest': 'E16a', 'dest/IE': 'E17', 'dest/ISUF': 'E18', 'dest/IM': 'E18a', 'dest/email': 'E19',
    'enderDest/xLgr': 'E06', 'enderDest/nro': 'E07', 'enderDest/xCpl': 'E08', 'enderDest/xBairro': 'E09',
    'enderDest/cMun': 'E10', 'enderDest/xMun': 'E11', 'enderDest/UF': 'E12', 'enderDest/CEP': 'E13',
    'enderDest/cPais': 'E14', 'enderDest/xPais': 'E15', 'enderDest/fone': 'E16',
    'prod/cProd': 'I02', 'prod/cEAN': 'I03', 'prod/cBarra': 'I03a', 'prod/xProd': 'I04', 'prod/NCM': 'I05',
    'prod/NVE': 'I05a', 'prod/CEST': 'I05c', 'prod/indEscala': 'I05d', 'prod/CNPJFab': 'I05e',
    'prod/cBenef': 'I05f', 'prod/EXTIPI': 'I06', 'prod/CFOP': 'I08', 'prod/uCom': 'I09', 'prod/qCom': 'I10',
    'prod/vUnCom': 'I10a', 'prod/vProd': 'I11', 'prod/cEANTrib': 'I12', 'prod/cBarraTrib': 'I12a',
    'prod/uTrib': 'I13', 'prod/qTrib': 'I14', 'prod/vUnTrib': 'I14a', 'prod/vFrete': 'I15', 'prod/vSeg': 'I16',
    'prod/vDesc': 'I17', 'prod/vOutro': 'I17a', 'prod/indTot': 'I17b', 'prod/xPed': 'I60', 'prod/nItemPed': 'I61',
    'prod/nFCI': 'I70',
    'ICMS/orig': 'N11', 'ICMS/CST': 'N12', 'ICMS/CSOSN': 'N12a', 'ICMS/modBC': 'N13', 'ICMS/vBC': 'N15',
    'ICMS/pRedBC': 'N14', 'ICMS/pICMS': 'N16', 'ICMS/vICMS': 'N17', 'ICMS/modBCST': 'N18', 'ICMS/pMVAST': 'N19',
    'ICMS/pRedBCST': 'N20', 'ICMS/vBCST': 'N21', 'ICMS/pICMSST': 'N22', 'ICMS/vICMSST': 'N23',
    'ICMS/pCredSN': 'N29', 'ICMS/vCredICMSSN': 'N30', 'ICMS/pFCP': 'N17b', 'ICMS/vFCP': 'N17c',
    'ICMSTot/vBC': 'W03', 'ICMSTot/vICMS': 'W04', 'ICMSTot/vICMSDeson': 'W04a', 'ICMSTot/vBCST': 'W05',
    'ICMSTot/vST': 'W06', 'ICMSTot/vProd': 'W07', 'ICMSTot/vFrete': 'W08', 'ICMSTot/vSeg': 'W09',
    'ICMSTot/vDesc': 'W10', 'ICMSTot/vII': 'W11', 'ICMSTot/vIPI': 'W12', 'ICMSTot/vPIS': 'W13',
    'ICMSTot/vCOFINS': 'W14', 'ICMSTot/vOutro': 'W15', 'ICMSTot/vNF': 'W16', 'ICMSTot/vTotTrib': 'W16a',
    'transp/modFrete': 'X02', 'pag/vTroco': 'YA09', 'detPag/tPag': 'YA02', 'detPag/vPag': 'YA03',
    'infAdic/infAdFisco': 'Z02', 'infAdic/infCpl': 'Z03',
}

# Groups of the tax reform whose presence, in a document built by the program, follows the validation
# rules tied to the item's CST and cClassTrib (and, for the totals, to the items): (group struct, element)
# -> member of TGrupoReforma (fiscal/xml/TRegrasReforma.h).
REFORMA = {
    ('TTribNFe', 'gIBSCBS'): 'gIBSCBS', ('TTribNFe', 'gIBSCBSMono'): 'gIBSCBSMono',
    ('TTribNFe', 'gTransfCred'): 'gTransfCred', ('TTribNFe', 'gAjusteCompet'): 'gAjusteCompet',
    ('TTribNFe', 'gEstornoCred'): 'gEstornoCred', ('TTribNFe', 'gCredPresOper'): 'gCredPresOper',
    ('TTribNFe', 'gCredPresIBSZFM'): 'gCredPresIBSZFM',
    ('TgIBSUF', 'gDif'): 'gDif', ('TgIBSMun', 'gDif'): 'gDif', ('TgCBS', 'gDif'): 'gDif',
    ('TgIBSUF', 'gRed'): 'gRed', ('TgIBSMun', 'gRed'): 'gRed', ('TgCBS', 'gRed'): 'gRed',
    ('TCIBS', 'gTribRegular'): 'gTribRegular', ('TCIBS', 'gTribCompraGov'): 'gTribCompraGov',
    ('TMonofasia', 'gMonoPadrao'): 'gMonoPadrao', ('TMonofasia', 'gMonoReten'): 'gMonoReten',
    ('TMonofasia', 'gMonoRet'): 'gMonoRet', ('TMonofasia', 'gMonoDif'): 'gMonoDif',
    ('Ttotal', 'IBSCBSTot'): 'IBSCBSTot', ('TIBSCBSMonoTot', 'gIBS'): 'IBSCBSTot_gIBS',
    ('TIBSCBSMonoTot', 'gCBS'): 'IBSCBSTot_gCBS', ('TIBSCBSMonoTot', 'gMono'): 'IBSCBSTot_gMono',
    ('TIBSCBSMonoTot', 'gEstornoCred'): 'IBSCBSTot_gEstornoCred',
}
# The item group whose CST and cClassTrib the rules of its sub-groups read.
CONTEXTO_REFORMA = 'TTribNFe'
USADOS = set()

# Free-text fields that the writer cleans (accents, repeated spaces, line breaks) when asked to.
CLEAN_EXTRA = {'natOp', 'infCpl', 'infAdFisco', 'infAdProd', 'nro', 'xCpl'}


def local(t):
    return t.split('}')[-1] if t else t


class Schema:
    def __init__(self, d):
        self.simple = {}
        self.complex = {}
        self.roots = {}
        for f in ['tiposBasico_v4.00.xsd', 'DFeTiposBasicos_v1.00.xsd', 'leiauteNFe_v4.00.xsd']:
            root = ET.parse(Path(d) / f).getroot()
            for n in root:
                if n.tag == XS + 'simpleType':
                    self.simple[n.get('name')] = n
                elif n.tag == XS + 'complexType':
                    self.complex[n.get('name')] = n


# ---------------------------------------------------------------- simple types

def regex_len(p):
    """(min, max) length of the texts a simple pattern matches; max None = unbounded; None if unknown."""
    i = 0

    def alt():
        nonlocal i
        opts = [seq()]
        while i < len(p) and p[i] == '|':
            i += 1
            opts.append(seq())
        mn = min(o[0] for o in opts)
        mx = None if any(o[1] is None for o in opts) else max(o[1] for o in opts)
        return (mn, mx)

    def seq():
        nonlocal i
        mn, mx = 0, 0
        while i < len(p) and p[i] not in '|)':
            a = atom()
            q = quant()
            amn, amx = a[0] * q[0], (None if (a[1] is None or q[1] is None) else a[1] * q[1])
            mn += amn
            mx = None if (mx is None or amx is None) else mx + amx
        return (mn, mx)

    def atom():
        nonlocal i
        c = p[i]
        if c == '(':
            i += 1
            r = alt()
            if i >= len(p) or p[i] != ')':
                raise ValueError
            i += 1
            return r
        if c == '[':
            j = p.index(']', i + 2 if p[i + 1] == ']' else i + 1)
            i = j + 1
            return (1, 1)
        if c == '\\':
            i += 2
            return (1, 1)
        if c == '.':
            i += 1
            return (1, 1)
        i += 1
        return (1, 1)

    def quant():
        nonlocal i
        if i < len(p) and p[i] == '{':
            j = p.index('}', i)
            body = p[i + 1:j]
            i = j + 1
            if ',' in body:
                a, b = body.split(',')
                return (int(a), int(b) if b else None)
            return (int(body), int(body))
        if i < len(p) and p[i] in '?*+':
            c = p[i]
            i += 1
            return {'?': (0, 1), '*': (0, None), '+': (1, None)}[c]
        return (1, 1)

    try:
        r = alt()
        if i != len(p):
            return None
        return r
    except (ValueError, IndexError):
        return None


class SType:
    def __init__(self):
        self.name = None
        self.base = None
        self.enums = []
        self.patterns = []
        self.minLen = None
        self.maxLen = None
        self.totalDigits = None
        self.fractionDigits = None


def resolve_stype(sc, node_or_name, st=None):
    if st is None:
        st = SType()
    if isinstance(node_or_name, str):
        name = local(node_or_name)
        if name not in sc.simple:
            st.base = st.base or name
            return st
        st.name = st.name or name
        node = sc.simple[name]
    else:
        node = node_or_name
    r = node.find(XS + 'restriction')
    if r is None:
        un = node.find(XS + 'union')
        st.base = st.base or 'string'
        return st
    for f in r:
        t, v = local(f.tag), f.get('value')
        if t == 'enumeration' and not st.enums:
            st.enums = [e.get('value') for e in r.findall(XS + 'enumeration')]
        elif t == 'pattern' and not st.patterns:
            st.patterns = [e.get('value') for e in r.findall(XS + 'pattern')]
        elif t == 'minLength' and st.minLen is None:
            st.minLen = int(v)
        elif t == 'maxLength' and st.maxLen is None:
            st.maxLen = int(v)
        elif t == 'length' and st.minLen is None:
            st.minLen = st.maxLen = int(v)
        elif t == 'totalDigits' and st.totalDigits is None:
            st.totalDigits = int(v)
        elif t == 'fractionDigits' and st.fractionDigits is None:
            st.fractionDigits = int(v)
    inner = r.find(XS + 'simpleType')
    if inner is not None:
        return resolve_stype(sc, inner, st)
    base = r.get('base')
    if base:
        return resolve_stype(sc, base, st)
    return st


def dec_places(st):
    n = st.name or ''
    m = re.match(r'TDec_?(\d\d)(\d\d)', n)
    if 'a04' in n or n in ('TDec_0302_04RTC',):
        return 4
    if m:
        return int(m.group(2))
    if st.fractionDigits is not None:
        return st.fractionDigits
    best = None
    for p in st.patterns:
        for a, b in re.findall(r'\\\.\[0-9\]\{(\d+)(?:,(\d+))?\}', p):
            v = int(b or a)
            best = v if best is None else max(best, v)
    return best


def field_kind(st, parent, tag):
    """kind, places, minLen, maxLen, enumtype"""
    if parent.startswith('ICMS') and parent not in ('ICMSTot', 'ICMSUFDest'):
        parent = 'ICMS'
    key = (parent, tag)
    if key in ENUM_FIELDS:
        return ('enum', 0, None, None, ENUM_FIELDS[key])
    n = st.name or ''
    base = st.base or ''
    if n == 'TData' or base == 'date':
        return ('date', 0, 10, 10, None)
    if n == 'TDateTimeUTC' or base == 'dateTime':
        return ('dt', 0, 25, 25, None)
    if n == 'TTime' or base == 'time':
        return ('time', 0, 8, 8, None)
    lens = None
    for p in st.patterns:
        r = regex_len(p)
        if r is None:
            lens = None
            break
        lens = r if lens is None else (min(lens[0], r[0]), None if (lens[1] is None or r[1] is None) else max(lens[1], r[1]))
    if st.enums:
        lens = (min(len(e) for e in st.enums), max(len(e) for e in st.enums))
    mn = st.minLen if st.minLen is not None else (lens[0] if lens else 0)
    mx = st.maxLen if st.maxLen is not None else (lens[1] if lens and lens[1] is not None else 0)
    isdec = n.startswith('TDec') or base == 'decimal' or any(re.search(r'\\\.\[0-9\]', p) for p in st.patterns)
    if isdec:
        pl = dec_places(st)
        if pl is None:
            pl = 2
        return ('cur' if pl <= 4 else 'dbl', pl, 1, mx, None)
    if tag in INT_FIELDS and all(e.isdigit() for e in st.enums):
        return ('int', 0, mn, mx, None)
    if base in ('base64Binary',):
        return ('str', 0, mn, mx, None)
    return ('str', 0, mn, mx, None)


# ---------------------------------------------------------------- content tree

class Elem:
    def __init__(self, name, mn, mx, doc):
        self.name, self.min, self.max, self.doc = name, mn, mx, doc
        self.simple = None      # (kind, places, minLen, maxLen, enumtype)
        self.group = None       # Group
        self.attrs = []


class Comp:
    def __init__(self, kind, mn, mx, children):
        self.kind, self.min, self.max, self.children = kind, mn, mx, children


class Group:
    def __init__(self, cname, tag):
        self.cname, self.tag = cname, tag
        self.content = None     # Comp
        self.attrs = []         # list of (name, simple, required)
        self.fields = []        # flattened model fields [(name, ctype, kindinfo)]
        self.marks = []         # elements that may be absent: one presence mark each
        self.forma = []         # (field, bits): decimal places or digits as written (4 bits), "-00:00" (1 bit)
        self.flat = False
        self.variants = []      # for flat groups: list of (variant tag, Comp)


def occurs(n):
    mn = int(n.get('minOccurs', '1'))
    mx = n.get('maxOccurs', '1')
    mx = 1000000 if mx == 'unbounded' else int(mx)
    return mn, mx


def doc_of(n):
    d = n.find(XS + 'annotation/' + XS + 'documentation')
    if d is None or not d.text:
        return ''
    t = ' '.join(d.text.split())
    t = t.split('.')[0] if len(t) > 80 else t
    return t[:80]


class Builder:
    def __init__(self, sc):
        self.sc = sc
        self.groups = {}          # cname -> Group
        self.order = []
        self.named_groups = {}    # complexType name -> Group
        self.sig = {}             # cname -> signature (to detect anonymous clashes)

    def group_for(self, ct_node, tag, parent, named=None):
        if named and named in self.named_groups:
            return self.named_groups[named]
        cname = named or 'T' + tag
        if not named:
            s = ET.tostring(ct_node)
            if cname in self.groups and self.sig.get(cname) == s:
                return self.groups[cname]
            if cname in self.groups or cname in self.sc.complex:
                cname = 'T' + parent + '_' + tag
                if cname in self.groups and self.sig.get(cname) == s:
                    return self.groups[cname]
                k = 2
                while cname in self.groups:
                    cname = 'T' + parent + '_' + tag + str(k)
                    k += 1
            self.sig[cname] = s
        g = Group(cname, tag)
        self.groups[cname] = g
        if named:
            self.named_groups[named] = g
        g.content, g.attrs = self.content_of(ct_node, tag)
        self.order.append(g)
        if tag in FLAT_GROUPS:
            self.flatten(g)
        self.make_fields(g)
        return g

    def content_of(self, ct, tag):
        comp = None
        attrs = []
        for c in ct:
            t = local(c.tag)
            if t in ('sequence', 'choice'):
                comp = self.comp(c, tag)
            elif t == 'attribute':
                st = resolve_stype(self.sc, c.get('type') or c.find(XS + 'simpleType'))
                k = field_kind(st, tag, c.get('name'))
                attrs.append((c.get('name'), k, c.get('use') == 'required'))
        if comp is None:
            comp = Comp('sequence', 1, 1, [])
        return comp, attrs

    def comp(self, n, parent):
        mn, mx = occurs(n)
        ch = []
        for c in n:
            t = local(c.tag)
            if t in ('sequence', 'choice'):
                ch.append(self.comp(c, parent))
            elif t == 'element':
                ch.append(self.elem(c, parent))
        return Comp(local(n.tag), mn, mx, ch)

    def elem(self, n, parent):
        name = n.get('name')
        mn, mx = occurs(n)
        if n.get('ref'):
            e = Elem(local(n.get('ref')), mn, mx, '')
            e.simple = ('skip', 0, 0, 0, None)
            return e
        e = Elem(name, mn, mx, doc_of(n))
        typ = n.get('type')
        ct = n.find(XS + 'complexType')
        if typ and local(typ) in self.sc.complex:
            e.group = self.group_for(self.sc.complex[local(typ)], name, parent, named=local(typ))
        elif ct is not None:
            e.group = self.group_for(ct, name, parent)
        else:
            st = resolve_stype(self.sc, typ or n.find(XS + 'simpleType'))
            e.simple = field_kind(st, parent, name)
        return e

    def flatten(self, g):
        # the choice of variant sub-groups becomes a list of variants over the group's own fields
        def walk(c):
            if isinstance(c, Comp):
                if c.kind == 'choice' and all(isinstance(x, Elem) and x.group for x in c.children):
                    g.variants = [(x.name, x.group.content) for x in c.children]
                    for x in c.children:
                        self.order.remove(x.group)
                        del self.groups[x.group.cname]
                    c.kind = 'variants'
                    return
                for x in c.children:
                    walk(x)
        walk(g.content)
        g.flat = bool(g.variants)

    def make_fields(self, g):
        seen = {}

        def add(name, ctype, info):
            if name in seen:
                return
            seen[name] = True
            g.fields.append((name, ctype, info))

        def mark(name):
            if name not in g.marks:
                g.marks.append(name)

        def forma(name, bits):
            if all(f[0] != name for f in g.forma):
                g.forma.append((name, bits))

        # cond: the element sits under an optional sequence or a choice, so it may be absent
        def walk(c, cond):
            if isinstance(c, Elem):
                e = c
                if e.simple and e.simple[0] == 'skip':
                    return
                optional = cond or e.min == 0
                if e.group:
                    if e.max > 1:
                        add(e.name, 'QList<%s>' % e.group.cname, 'list')
                    else:
                        add(e.name, e.group.cname, 'grp')
                        if optional:
                            mark(e.name)
                else:
                    ct = ctype_of(e.simple)
                    if e.max > 1:
                        add(e.name, 'QList<%s>' % ct, 'slist')
                    else:
                        add(e.name, ct, e.simple)
                        if optional:
                            mark(e.name)
                        if e.simple[0] in ('cur', 'dbl', 'int'):
                            forma(e.name, 4)
                        elif e.simple[0] == 'dt':
                            forma(e.name, 1)
                return
            inner = cond or c.min == 0 or c.kind == 'choice'
            if c.kind == 'choice' and is_cnpjcpf(c):
                add('CNPJCPF', 'QString', ('cnpjcpf',))
                mark('CNPJ')
                mark('CPF')
                for x in c.children:
                    if isinstance(x, Elem) and x.name not in CNPJCPF:
                        walk(x, True)
                return
            if c.kind == 'variants':
                for _, vc in g.variants:
                    walk(vc, cond)
                return
            for x in c.children:
                walk(x, inner)

        for (an, k, req) in g.attrs:
            add(an, ctype_of(k), k)
        walk(g.content, False)


def is_cnpjcpf(c):
    names = {x.name for x in c.children if isinstance(x, Elem)}
    return CNPJCPF <= names and all(isinstance(x, Elem) for x in c.children)


def ctype_of(k):
    kind = k[0]
    return {'str': 'QString', 'int': 'qint64', 'cur': 'Currency', 'dbl': 'double', 'date': 'QDate',
            'dt': 'QDateTime', 'time': 'QTime', 'cnpjcpf': 'QString'}.get(kind, k[4] if kind == 'enum' else 'QString')


def default_of(ctype, info):
    if ctype in ('qint64', 'double'):
        return ' = 0'
    if isinstance(info, tuple) and info[0] == 'enum':
        return ' = ' + ENUM_DEFAULT[info[4]]
    return ''


ENUM_DEFAULT = {
    'TTipoNFe': 'tnSaida', 'TpcnDestinoOperacao': 'doInterna', 'TpcnFinalidadeNFe': 'fnNormal',
    'TpcnPresencaComprador': 'pcNao', 'TpcnTipoEmissao': 'teNormal', 'TpcnTipoAmbiente': 'taHomologacao',
    'TpcnTipoImpressao': 'tiRetrato', 'TpcnConsumidorFinal': 'cfNao', 'TpcnProcessoEmissao': 'peAplicativoContribuinte',
    'TpcnCRT': 'crtRegimeNormal', 'TpcnindIEDest': 'inContribuinte', 'TpcnModalidadeFrete': 'mfContaEmitente',
    'TtpGuia': 'tpgNenhum', 'TCSTIcms': 'cstVazio', 'TCSOSNIcms': 'csosnVazio',
    'TpcnOrigemMercadoria': 'oeVazio', 'TpcnDeterminacaoBaseIcms': 'dbiVazio', 'TpcnDeterminacaoBaseIcmsST': 'dbisVazio',
}
# Enumerations without an empty member: always considered filled.
ENUM_ALWAYS = {'TTipoNFe', 'TpcnDestinoOperacao', 'TpcnFinalidadeNFe', 'TpcnPresencaComprador', 'TpcnTipoEmissao',
               'TpcnTipoAmbiente', 'TpcnTipoImpressao', 'TpcnConsumidorFinal', 'TpcnProcessoEmissao', 'TpcnCRT',
               'TpcnindIEDest', 'TpcnModalidadeFrete'}


# ---------------------------------------------------------------- output: model

def gen_marks(g):
    """Members Presente (presence marks) and Forma (form of the texts as written) of a group."""
    out = []
    w = out.append
    if g.marks:
        w('    // Optional elements and groups present in the document read (or to be written even when empty).')
        w('    struct TPresenca')
        w('    {')
        for m in g.marks:
            w('        bool %s : 1 = false;' % m)
        w('        bool Algum() const { return %s; }' % ' || '.join(g.marks))
        w('        bool operator==(const TPresenca&) const = default;')
        w('    };')
        w('    TPresenca Presente;')
    if g.forma:
        w('    // Form of the texts read: decimal places written plus one, digits of an integer (leading zeros),')
        w('    // a "-00:00" offset; 0 (false): the writer\'s own form.')
        w('    struct TForma')
        w('    {')
        for (f, bits) in g.forma:
            w('        %s %s : %d = %s;' % ('quint8' if bits > 1 else 'bool', f, bits, '0' if bits > 1 else 'false'))
        w('        bool operator==(const TForma&) const = default;')
        w('    };')
        w('    TForma Forma;')
    return out


def gen_model(b, top):
    out = []
    w = out.append
    for g in b.order:
        if g is top:
            continue
        w('// <%s>%s' % (g.tag, ' (one flat group for all its variants, chosen by the tax situation code)' if g.flat else ''))
        w('struct %s' % g.cname)
        w('{')
        for (name, ct, info) in g.fields:
            w('    %s %s%s;' % (ct, name, default_of(ct, info)))
        out.extend(gen_marks(g))
        w('    bool operator==(const %s&) const = default;' % g.cname)
        w('};')
        w('')
    return out, [(n, ct, info) for (n, ct, info) in top.fields]


# ---------------------------------------------------------------- output: writer

def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


class WriterGen:
    def __init__(self, b):
        self.b = b
        self.out = []

    def w(self, s):
        self.out.append(s)

    def fid(self, parent, tag):
        return IDS.get(parent + '/' + tag, parent + '/' + tag)

    def filled_expr(self, c, g, var):
        """C++ expression: is this content part to be written? Values filled or elements marked present
        (a document read: only the marks; a reform group of a document built here: the rules)."""
        if isinstance(c, Elem):
            if c.simple and c.simple[0] == 'skip':
                return 'false'
            if c.name in CNPJCPF and any(f[0] == 'CNPJCPF' for f in g.fields) and not any(f[0] == c.name for f in g.fields):
                return 'w.Escrever(!%s.CNPJCPF.trimmed().isEmpty(), %s.Presente.CNPJ || %s.Presente.CPF)' % (var, var, var)
            fld = next((f for f in g.fields if f[0] == c.name), None)
            if fld is None:
                return 'false'
            name, ct, info = fld
            if info in ('list', 'slist'):
                return '!%s.%s.isEmpty()' % (var, name)
            assert name in g.marks, (g.cname, name)
            regra = REFORMA.get((g.cname, name))
            if regra:
                USADOS.add((g.cname, name))
                return 'w.Escrever(Preenchido(%s.%s), %s.Presente.%s, TGrupoReforma::%s, "%s")' % (
                    var, name, var, name, regra, name)
            return 'w.Escrever(Preenchido(%s.%s), %s.Presente.%s)' % (var, name, var, name)
        if c.kind == 'variants':
            return 'Preenchido(%s)' % var
        parts = [self.filled_expr(x, g, var) for x in c.children]
        parts = [p for p in parts if p != 'false']
        return '(' + ' || '.join(parts) + ')' if parts else 'false'

    def gen_filled(self, g):
        self.w('[[maybe_unused]] static bool Preenchido(const %s& g)' % g.cname)
        self.w('{')
        parts = []
        for (name, ct, info) in g.fields:
            if info in ('list', 'slist'):
                parts.append('!g.%s.isEmpty()' % name)
            else:
                parts.append('Preenchido(g.%s)' % name)
        if g.marks:
            parts.append('g.Presente.Algum()')
        self.w('    return %s;' % (' || '.join(parts) if parts else 'false'))
        self.w('}')

    def gen_content(self, c, g, var, ind, required=True):
        pad = '    ' * ind
        if isinstance(c, Elem):
            self.gen_elem(c, g, var, ind, required)
            return
        if c.kind == 'sequence':
            if c.min == 0:
                self.w(pad + 'if (%s) {' % self.filled_expr(c, g, var))
                for x in c.children:
                    self.gen_content(x, g, var, ind + 1, True)
                self.w(pad + '}')
            else:
                for x in c.children:
                    self.gen_content(x, g, var, ind, required)
            return
        if c.kind == 'variants':
            self.w(pad + 'switch (Variante(w, %s)) {' % var)
            for i, (vt, vc) in enumerate(g.variants):
                self.w(pad + 'case %d:' % i)
                self.w(pad + '    w.Abre("%s");' % vt)
                self.gen_content(vc, g, var, ind + 1, True)
                self.w(pad + '    w.Fecha("%s");' % vt)
                self.w(pad + '    break;')
            self.w(pad + 'default:')
            self.w(pad + '    break;')
            self.w(pad + '}')
            return
        if c.kind == 'choice':
            if is_cnpjcpf(c):
                others = [x for x in c.children if x.name not in CNPJCPF]
                if c.min >= 1 and required:
                    occ = '1'
                else:
                    occ = 'w.Opcional(%s.Presente.CNPJ || %s.Presente.CPF)' % (var, var)
                fid = self.fid(g.tag, 'CNPJ')
                call = 'w.CNPJCPF("%s", %s, %s.CNPJCPF, %s, %s.Presente.CNPJ, %s.Presente.CPF);' % (
                    fid, occ, var, cstr(c.children[0].doc), var, var)
                if others:
                    o = others[0]
                    outro = self.filled_expr(o, g, var)
                    if g.tag == 'dest':
                        outro = '(%s || (!w.Lido() && %s.enderDest.UF.trimmed() == QLatin1String("EX")))' % (outro, var)
                    self.w(pad + 'if (!%s.CNPJCPF.trimmed().isEmpty() || !%s) {' % (var, outro))
                    self.w(pad + '    ' + call)
                    self.w(pad + '} else {')
                    self.gen_elem(o, g, var, ind + 1, True, force=True)
                    self.w(pad + '}')
                else:
                    self.w(pad + call)
                return
            first = True
            for x in c.children:
                self.w(pad + ('if (%s) {' if first else '} else if (%s) {') % self.filled_expr(x, g, var))
                self.gen_content(x, g, var, ind + 1, True)
                first = False
            if c.min >= 1 and required:
                self.w(pad + '} else {')
                self.gen_content(c.children[0], g, var, ind + 1, True)
            self.w(pad + '}')
            return

    def gen_elem(self, e, g, var, ind, required, force=False):
        pad = '    ' * ind
        if e.simple and e.simple[0] == 'skip':
            return
        fld = next((f for f in g.fields if f[0] == e.name), None)
        name, ct, info = fld
        required = (e.min >= 1 and required) or force
        ref = '%s.%s' % (var, name)
        if e.group:
            gc = e.group.cname
            if info == 'list':
                self.w(pad + 'for (const %s& x : %s)' % (gc, ref))
                self.w(pad + '    Gerar_%s(w, "%s", x);' % (gc, e.name))
            elif required:
                self.w(pad + 'Gerar_%s(w, "%s", %s);' % (gc, e.name, ref))
            else:
                cond = self.filled_expr(e, g, var)
                if g.tag == 'imposto' and e.name == 'IPI':
                    # the IPI of a non-taxed item is written only when the options ask for it
                    cond += ' && GerarIPI(w, %s)' % ref
                self.w(pad + 'if (%s)' % cond)
                self.w(pad + '    Gerar_%s(w, "%s", %s);' % (gc, e.name, ref))
            return
        k = e.simple
        if info == 'slist':
            self.w(pad + 'for (const auto& x : %s)' % ref)
            self.w(pad + '    ' + self.simple_call(k, g, e, '1', 'x', None) + ';')
            return
        if required:
            occ = '1'
        else:
            assert name in g.marks, (g.cname, name)
            occ = 'w.Opcional(%s.Presente.%s)' % (var, name)
            if g.tag == 'fat':
                occ = 'w.OpcionalFat(%s.Presente.%s)' % (var, name)
        forma = '%s.Forma.%s' % (var, name) if any(f[0] == name for f in g.forma) else None
        self.w(pad + self.simple_call(k, g, e, occ, ref, forma) + ';')

    def simple_call(self, k, g, e, occ, ref, forma):
        kind, pl, mn, mx, en = k
        parent = g.tag
        mn = mn or 0
        mx = mx or 0
        fid = self.fid(parent, e.name)
        d = cstr(e.doc)
        if kind == 'str':
            clean = 'true' if (re.match(r'x[A-Z]', e.name) or e.name in CLEAN_EXTRA) else 'false'
            return 'w.Texto("%s", "%s", %d, %d, %s, %s, %s, %s)' % (fid, e.name, mn, mx, occ, ref, d, clean)
        if kind == 'int':
            return 'w.Inteiro("%s", "%s", %d, %d, %s, %s, %s, %s)' % (fid, e.name, mn, mx, occ, ref, d, forma or '0')
        if kind == 'cur':
            return 'w.Decimal("%s", "%s", %d, %s, %s, %d, %s, %s)' % (fid, e.name, mx, occ, ref, pl, d, forma or '0')
        if kind == 'dbl':
            return 'w.Double("%s", "%s", %d, %s, %s, %d, %s, %s)' % (fid, e.name, mx, occ, ref, pl, d, forma or '0')
        if kind == 'date':
            return 'w.Data("%s", "%s", %s, %s, %s)' % (fid, e.name, occ, ref, d)
        if kind == 'dt':
            return 'w.DataHora("%s", "%s", %s, %s, %s, %s)' % (fid, e.name, occ, ref, d, forma or 'false')
        if kind == 'time':
            return 'w.Hora("%s", "%s", %s, %s, %s)' % (fid, e.name, occ, ref, d)
        if kind == 'enum':
            return 'w.Codigo("%s", "%s", %s, CodigoDe(%s), %s)' % (fid, e.name, occ, ref, d)
        raise ValueError(kind)

    def gen_group(self, g, top):
        if g is top:
            return
        self.gen_filled(g)
        self.w('static void Gerar_%s(TGeradorXml& w, const char* aTag, const %s& g)' % (g.cname, g.cname))
        self.w('{')
        if g.attrs:
            self.w('    w.AbreComAtributos(aTag);')
            for (an, k, req) in g.attrs:
                self.w('    w.Atributo("%s", %s, %s);' % (an, attr_text(k, 'g.' + an), 'true' if req else 'false'))
            self.w('    w.FechaAbertura();')
        else:
            self.w('    w.Abre(aTag);')
        if g.cname == CONTEXTO_REFORMA:
            self.w('    w.ItemReforma(g.CST, g.cClassTrib);')
        self.gen_content(g.content, g, 'g', 1)
        self.w('    w.Fecha(aTag);')
        self.w('}')
        self.w('')

    def gen_top(self, top):
        self.w('static void Gerar_infNFe_Conteudo(TGeradorXml& w, const TNFe& g)')
        self.w('{')
        self.gen_content(top.content, top, 'g', 1)
        self.w('}')


def attr_text(k, ref):
    if k[0] == 'int':
        return 'QString::number(%s)' % ref
    return ref


# ---------------------------------------------------------------- output: reader

class ReaderGen:
    def __init__(self, b):
        self.b = b
        self.out = []

    def w(self, s):
        self.out.append(s)

    def dispatch(self, g, var, elems_fn, ind):
        pad = '    ' * ind
        first = True
        for e in elems_fn:
            cond = 'Nome(c, "%s")' % e.name
            self.w(pad + ('if (%s) {' if first else '} else if (%s) {') % cond)
            self.read_elem(e, g, var, ind + 1)
            first = False
        if not first:
            self.w(pad + '}')

    def read_elem(self, e, g, var, ind):
        pad = '    ' * ind
        if e.name in CNPJCPF and any(f[0] == 'CNPJCPF' for f in g.fields) and not any(f[0] == e.name for f in g.fields):
            self.w(pad + '%s.CNPJCPF = r.Texto(c);' % var)
            self.w(pad + '%s.Presente.%s = true;' % (var, e.name))
            return
        name, ct, info = next(f for f in g.fields if f[0] == e.name)
        ref = '%s.%s' % (var, name)
        marca = [pad + '%s.Presente.%s = true;' % (var, name)] if name in g.marks else []
        forma = next((f for f in g.forma if f[0] == name), None)
        if e.group:
            if info == 'list':
                self.w(pad + 'Ler_%s(r, c, %s.emplace_back());' % (e.group.cname, ref))
            else:
                self.w(pad + 'Ler_%s(r, c, %s);' % (e.group.cname, ref))
            self.out.extend(marca)
            return
        if info == 'slist':
            self.w(pad + '%s.append(%s);' % (ref, read_expr(e.simple, 'c')))
            return
        if e.simple[0] == 'enum':
            self.w(pad + 'r.LerCodigo(c, %s);' % ref)
        elif forma and e.simple[0] in ('cur', 'dbl'):
            self.w(pad + 'const QString t = r.Texto(c);')
            self.w(pad + '%s = %s;' % (ref, read_expr(e.simple, None, texto='t')))
            self.w(pad + '%s.Forma.%s = TNFeLeitor::Casas(t, %d);' % (var, name, e.simple[1]))
        elif forma and e.simple[0] == 'int':
            self.w(pad + 'const QString t = r.Texto(c);')
            self.w(pad + '%s = %s;' % (ref, read_expr(e.simple, None, texto='t')))
            self.w(pad + '%s.Forma.%s = TNFeLeitor::Digitos(t);' % (var, name))
        elif forma and e.simple[0] == 'dt':
            self.w(pad + 'const QString t = r.Texto(c);')
            self.w(pad + '%s = %s;' % (ref, read_expr(e.simple, None, texto='t')))
            self.w(pad + '%s.Forma.%s = TNFeLeitor::MenosZero(t);' % (var, name))
        else:
            self.w(pad + '%s = %s;' % (ref, read_expr(e.simple, 'c')))
        self.out.extend(marca)

    def elems_of(self, c):
        res = []
        if isinstance(c, Elem):
            if not (c.simple and c.simple[0] == 'skip'):
                res.append(c)
            return res
        if c.kind == 'variants':
            return res
        for x in c.children:
            res.extend(self.elems_of(x))
        return res

    def gen_group(self, g, top):
        if g is top:
            self.w('static void Ler_infNFe_Conteudo(TNFeLeitor& r, xmlNode* aNo, TNFe& g)')
        else:
            self.w('static void Ler_%s(TNFeLeitor& r, xmlNode* aNo, %s& g)' % (g.cname, g.cname))
        self.w('{')
        for (an, k, req) in g.attrs:
            self.w('    g.%s = %s;' % (an, read_expr(k, 'aNo', attr=an)))
        seen = set()
        elems = []
        for e in self.elems_of(g.content):
            if e.name not in seen:
                seen.add(e.name)
                elems.append(e)
        if g.flat:
            self.w('    for (xmlNode* v = r.Primeiro(aNo); v; v = r.Proximo(v)) {')
            first = True
            for i, (vt, vc) in enumerate(g.variants):
                self.w('        %s (Nome(v, "%s")) {' % ('if' if first else '} else if', vt))
                first = False
                vseen = set()
                velems = []
                for e in self.elems_of(vc):
                    if e.name not in vseen:
                        vseen.add(e.name)
                        velems.append(e)
                self.w('            for (xmlNode* c = r.Primeiro(v); c; c = r.Proximo(c)) {')
                self.dispatch(g, 'g', velems, 4)
                self.w('            }')
                self.w('            AjustarVariante(g, %d);' % i)
                self.w('            continue;')
            self.w('        }')
            if elems:
                self.w('        xmlNode* c = v;')
                self.dispatch(g, 'g', elems, 2)
            self.w('    }')
        elif elems:
            self.w('    for (xmlNode* c = r.Primeiro(aNo); c; c = r.Proximo(c)) {')
            self.dispatch(g, 'g', elems, 2)
            self.w('    }')
        else:
            self.w('    (void)r;')
            self.w('    (void)aNo;')
            self.w('    (void)g;')
        self.w('}')
        self.w('')


def read_expr(k, node, attr=None, texto=None):
    kind = k[0]
    src = texto or ('r.Atributo(%s, "%s")' % (node, attr) if attr else 'r.Texto(%s)' % node)
    return {'str': src, 'cnpjcpf': src, 'int': 'r.Inteiro(%s)' % src, 'cur': 'r.Decimal(%s)' % src,
            'dbl': 'r.Double(%s)' % src, 'date': 'r.Data(%s)' % src, 'dt': 'r.DataHora(%s)' % src,
            'time': 'r.Hora(%s)' % src}[kind]


# ---------------------------------------------------------------- main

def main():
    xsd, outdir = sys.argv[1], Path(sys.argv[2])
    sc = Schema(xsd)
    b = Builder(sc)
    tnfe = sc.complex['TNFe']
    inf = tnfe.find(XS + 'sequence/' + XS + 'element')
    assert inf.get('name') == 'infNFe'
    top = b.group_for(inf.find(XS + 'complexType'), 'infNFe', 'NFe')
    # infNFeSupl is a sibling of infNFe in TNFe
    supl = [e for e in tnfe.find(XS + 'sequence') if e.get('name') == 'infNFeSupl'][0]
    suplg = b.group_for(supl.find(XS + 'complexType'), 'infNFeSupl', 'NFe')
    top.fields = [f for f in top.fields if f[0] not in ('Id', 'versao')]
    top.attrs = []

    model, topfields = gen_model(b, top)
    hdr = open(Path(__file__).parent / 'TNFe.h.in', encoding='utf-8').read()
    tf = '\n'.join('    %s %s%s;' % (ct, n, default_of(ct, info)) for (n, ct, info) in topfields)
    hdr = hdr.replace('@GRUPOS@', '\n'.join(model)).replace('@CAMPOS_TNFE@', tf)
    hdr = hdr.replace('@PRESENCA_TNFE@', '\n'.join(gen_marks(top)))
    (outdir / 'model' / 'TNFe.h').write_text(hdr, encoding='utf-8')

    var = ['// Generated by src/fiscal/model/gerador/gerar_nfe.py: variants of the flat groups, in schema order.', '']
    for g in b.order:
        if g.flat:
            var.append('enum Variantes%s {' % g.cname)
            for i, (vt, _) in enumerate(g.variants):
                var.append('    %s_%s = %d,' % (g.tag, vt, i))
            var.append('};')
    (outdir / 'xml' / 'NFeVariantes.inc').write_text('\n'.join(var) + '\n', encoding='utf-8')

    wg = WriterGen(b)
    wg.w('// Generated by src/fiscal/model/gerador/gerar_nfe.py from the official NF-e 4.00 layout schema.')
    wg.w('// Writers of every group of the layout, in the schema\'s order. Included by TNFeXmlWriter.cpp.')
    wg.w('')
    for g in b.order:
        if g is not top:
            wg.w('static void Gerar_%s(TGeradorXml& w, const char* aTag, const %s& g);' % (g.cname, g.cname))
            wg.w('[[maybe_unused]] static bool Preenchido(const %s& g);' % g.cname)
    wg.w('')
    for g in b.order:
        wg.gen_group(g, top)
    wg.gen_top(top)
    faltam = set(REFORMA) - USADOS
    assert not faltam, 'reform groups not in the schema: %s' % sorted(faltam)
    (outdir / 'xml' / 'NFeGruposEscrita.inc').write_text('\n'.join(wg.out) + '\n', encoding='utf-8')

    rg = ReaderGen(b)
    rg.w('// Generated by src/fiscal/model/gerador/gerar_nfe.py from the official NF-e 4.00 layout schema.')
    rg.w('// Readers of every group of the layout. Included by TNFeXmlReader.cpp.')
    rg.w('')
    for g in b.order:
        if g is not top:
            rg.w('static void Ler_%s(TNFeLeitor& r, xmlNode* aNo, %s& g);' % (g.cname, g.cname))
    rg.w('')
    for g in b.order:
        rg.gen_group(g, top)
    (outdir / 'xml' / 'NFeGruposLeitura.inc').write_text('\n'.join(rg.out) + '\n', encoding='utf-8')
    # the header follows the repository's format
    import shutil
    import subprocess
    if shutil.which('clang-format'):
        # the repository's style file, wherever the output goes
        estilo = Path(__file__).resolve().parents[4] / '.clang-format'
        subprocess.run(['clang-format', '-i', '--style=file:%s' % estilo, str(outdir / 'model' / 'TNFe.h')],
                       check=True)
    print('groups:', len(b.order), 'fields:', sum(len(g.fields) for g in b.order))


if __name__ == '__main__':
    main()
