#!/usr/bin/env python3
"""notivo-cli imposto calcular as a user runs it: the answer of one object and of a list, the trace, the
operations, and the refusals (exit 2, field named) of malformed files, unknown columns and texts where
numbers belong.

uso: cli_imposto.py NOTIVO_CLI
"""
import json
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
falhas = []


def rodar(conteudo, *opcoes):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(conteudo if isinstance(conteudo, str) else json.dumps(conteudo))
        nome = f.name
    try:
        r = subprocess.run([CLI, "imposto", "calcular", nome, *opcoes], capture_output=True, text=True, timeout=30)
    finally:
        os.unlink(nome)
    return r.returncode, r.stdout, r.stderr


def confere(nome, condicao, detalhe=""):
    print(("ok    " if condicao else "FALHA ") + nome)
    if not condicao:
        falhas.append(nome)
        if detalhe:
            print("      " + str(detalhe)[:2000])


ITEM_ST = {
    "nfe": {"finalidade": 0, "crt": 3, "modFrete": 1, "reforma": True},
    "produto": {"ICMSST_BASE": 100},
    "item": {"QUANTIDADE": 1, "VL_UNITARIO": 100, "VL_FRETE": 10, "ICMS_ALIQUOTA": 12, "REDUCAO_BC_ICMS": 10,
             "IPI_ALIQUOTA": 10, "ICMSST_ALIQUOTA": 18, "ICMSST_MVA": 40, "PIS_ALIQUOTA": 1.65,
             "NCM_TEMP": "22030000", "CCLASSTRIB": "000001", "IBSCBS_P_FED": 0.9, "IBSCBS_P_RED_FED": 30,
             "ICMSST_RETVALOR_BASE": 2.5},
    "ibpt": [{"ID_CODIGO": "22030000", "ALIQ_NACIONAL": 10, "ALIQ_IMPORTADO": 12, "ALIQ_ESTADUAL": 18,
              "ALIQ_MUNICIPAL": 1}],
    "cclasstrib": {"000001": 1},
}

# one object: one answer with every column, numbers as numbers
rc, out, err = rodar(ITEM_ST)
resposta = json.loads(out) if rc == 0 else {}
item = resposta.get("item", {})
confere("um objeto: saída 0 e um objeto item", rc == 0 and set(resposta) == {"item"}, (rc, out, err))
esperado = {"SUB_TOTAL": 100, "VL_TOTAL": 110, "ICMS_VBASE": 99, "ICMS_VIMPOSTO": 11.88, "IPI_VIMPOSTO": 10,
            "ICMSST_VBASE": 168, "ICMSST_VIMPOSTO": 18.36, "PIS_VBASE": 100, "PIS_VIMPOSTO": 1.65,
            "VAPROXI_IMPOSTO": 31.9, "ICMSST_RETVALOR_BASE": 2.5, "ICMSST_RETVALOR_BASE_UN": 2.5,
            "IBSCBS_V_BC": 110, "IBSCBS_P_ALIQ_EFET_FED": 0.63, "IBSCBS_V_FED": 0.69, "V_ITEM": 138.36}
diferentes = {k: (item.get(k), v) for k, v in esperado.items() if item.get(k) != v}
confere("um objeto: valores do item", not diferentes, diferentes)
confere("um objeto: textos como textos", item.get("NCM_TEMP") == "22030000" and item.get("CCLASSTRIB") == "000001")
confere("um objeto: todas as colunas numéricas são números",
        all(isinstance(v, (int, float)) for k, v in item.items() if k not in ("NCM_TEMP", "CCLASSTRIB")))

# the answer fed back gives the same answer (the per-unit retained ST is not multiplied again)
volta = dict(ITEM_ST, item=item, nfe=dict(ITEM_ST["nfe"]))
volta["item"] = dict(item, QUANTIDADE=1)
rc2, out2, _ = rodar(volta)
confere("resposta reenviada dá a mesma resposta", rc2 == 0 and json.loads(out2)["item"] == item, out2[:300])

# a list: a list of answers, absent numbers 0, absent sections defaulted
lista = [ITEM_ST, {"item": {"QUANTIDADE": 3, "VL_UNITARIO": 3.345}}, {}]
rc, out, err = rodar(lista)
respostas = json.loads(out) if rc == 0 else []
confere("lista: uma resposta por objeto", rc == 0 and len(respostas) == 3, (rc, out[:300], err))
if len(respostas) == 3:
    confere("lista: segundo objeto", respostas[1]["item"]["SUB_TOTAL"] == 10.04)
    confere("lista: objeto vazio dá tudo 0", all(v in (0, "") for v in respostas[2]["item"].values()))

# the trace
rc, out, err = rodar(ITEM_ST, "--memoria")
memoria = json.loads(out).get("memoria", []) if rc == 0 else []
textos = [p["texto"] for p in memoria]
confere("memória: presente com passos", rc == 0 and len(memoria) > 20, (rc, err))
confere("memória: fórmula com valores e arredondamento",
        any(t.startswith("ICMSST_VBASE (B.C. do ICMS ST) = T2(S) = T2(168) = 168,00") for t in textos), textos[:40])
confere("memória: entradas nomeadas",
        any(p.get("coluna") == "Bst" and {"nome": "IPI_VIMPOSTO", "valor": 10} in p["entradas"] for p in memoria))

# operations
difal = {"item": {"QUANTIDADE": 1, "VL_UNITARIO": 1000, "V_BC_UF_DEST": 1000, "P_ICMS_UF_DEST": 18,
                  "P_ICMS_INTER": 12, "P_ICMS_INTER_PART": 100}}
rc, out, _ = rodar(difal, "--operacao", "difal-simples")
confere("operação difal-simples", rc == 0 and json.loads(out)["item"]["V_ICMS_UF_DEST"] == 60, out[:200])
rc, out, _ = rodar(difal, "--operacao", "difal-dupla")
confere("operação difal-dupla", rc == 0 and abs(json.loads(out)["item"]["V_ICMS_UF_DEST"] - 73.17) < 1e-9, out[:200])
ibs = {"item": {"IBSCBS_V_BC": 1000, "IBSCBS_P_MUN": 0.1, "IBSCBS_P_RED_MUN": 60, "IPI_VIMPOSTO": 1,
                "VL_TOTAL": 5}}
rc, out, _ = rodar(ibs, "--operacao", "recalcular-ibscbs")
r = json.loads(out)["item"] if rc == 0 else {}
confere("operação recalcular-ibscbs", r.get("IBSCBS_V_MUN") == 0.4 and r.get("V_ITEM") == 1, out[:200])
rc, _, err = rodar(ibs, "--operacao", "tudo")
confere("operação desconhecida: saída 2", rc == 2 and "uso:" in err, err)

# a calculation error of one object: the others are answered, the failed one says why, exit 1
rc, out, err = rodar([difal, dict(difal, item=dict(difal["item"], P_ICMS_UF_DEST=100))], "--operacao", "difal-dupla")
respostas = json.loads(out) if out.strip() else []
confere("erro de cálculo: saída 1, resposta com erro",
        rc == 1 and len(respostas) == 2 and "item" in respostas[0] and "100%" in respostas[1].get("erro", ""),
        (rc, out[:300], err))

# refusals name the field, calculate nothing, exit 2
recusas = [
    ("JSON malformado", '{"item": {"QUANTIDADE": 1,}', "JSON malformado"),
    ("coluna desconhecida", {"item": {"QUANTIDADE": 1, "QUANTIDAD": 2}}, "item.QUANTIDAD"),
    ("texto onde vai número", [{}, {"item": {"VL_UNITARIO": "10,50"}}], "[1].item.VL_UNITARIO"),
    ("número onde vai texto", {"item": {"NCM_TEMP": 22030000}}, "item.NCM_TEMP"),
    ("seção desconhecida", {"nota": {}}, "nota"),
    ("finalidade fora da lista", {"nfe": {"finalidade": 4}}, "nfe.finalidade"),
    ("crt fora da lista", {"nfe": {"crt": 0}}, "nfe.crt"),
    ("reforma não booleana", {"nfe": {"reforma": "sim"}}, "nfe.reforma"),
    ("produto com campo desconhecido", {"produto": {"ICMS_ALIQUOTA": 18}}, "produto.ICMS_ALIQUOTA"),
    ("linha IBPT com texto na alíquota", {"ibpt": [{"ID_CODIGO": "1", "ALIQ_NACIONAL": "x"}]},
     "ibpt[0].ALIQ_NACIONAL"),
    ("elemento da lista que não é objeto", "[42]", "[0]: esperado um objeto"),
    # numbers no column can hold
    ("quantidade 1e308", {"item": {"QUANTIDADE": 1e308}}, "item.QUANTIDADE"),
    ("valor unitário 1e15", {"item": {"VL_UNITARIO": 1e15}}, "item.VL_UNITARIO"),
    ("alíquota 150", {"item": {"ICMS_ALIQUOTA": 150}}, "item.ICMS_ALIQUOTA"),
    ("alíquota negativa", {"item": {"PIS_ALIQUOTA": -1}}, "item.PIS_ALIQUOTA"),
    ("alíquota IBPT acima de 100", {"ibpt": [{"ID_CODIGO": "1", "ALIQ_NACIONAL": 100.5}]}, "ibpt[0].ALIQ_NACIONAL"),
    ("número infinito", '{"item": {"QUANTIDADE": 1e400}}', "JSON malformado"),
]
for nome, conteudo, campo in recusas:
    rc, out, err = rodar(conteudo)
    confere("recusa: " + nome, rc == 2 and campo in err and out == "", (rc, out[:200], err))

# each input fits, the product does not: an error for that object, never inf or nan in the output
enorme = {"item": {"QUANTIDADE": 99999999999, "VL_UNITARIO": 99999999999}}
rc, out, err = rodar([ITEM_ST, enorme])
respostas = json.loads(out) if out.strip() else []
confere("resultado fora do campo: erro nomeando a coluna",
        rc == 1 and len(respostas) == 2 and "item" in respostas[0] and "SUB_TOTAL" in respostas[1].get("erro", "")
        and "inf" not in out.lower() and "nan" not in out.lower(), (rc, out[:300], err))

rc = subprocess.run([CLI, "imposto", "calcular", "/nao/existe.json"], capture_output=True, text=True).returncode
confere("arquivo ausente: saída 2", rc == 2)

print(f"{len(falhas)} falha(s)")
sys.exit(1 if falhas else 0)
