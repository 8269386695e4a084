#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

// What the program learns once per process about the database's structure (the columns of a query, the
// structure of the NF-e tables) and forgets when the structure may have changed: a statement that creates,
// alters or drops something, a schema update, a change of connection settings. Readers compare the generation
// they saw with the current one.
class TCacheMetadados
{
public:
    static quint64 Geracao();
    // Forgets everything learned so far.
    static void doInvalidar();
    // Whether the statement changes the database's structure (CREATE, ALTER, DROP, RECREATE ...).
    static bool IsInstrucaoDeEstrutura(const QString& aSql);
    // Forgets everything when aSql changes the structure.
    static void doNotar(const QString& aSql);

    // A value of the cache under aChave for this generation, built by aConstruir the first time. Thread-safe.
    template <typename T>
    static std::shared_ptr<const T> Obter(
        const QString& aChave, const std::function<std::shared_ptr<const T>()>& aConstruir)
    {
        auto v = std::static_pointer_cast<const T>(Buscar(aChave));
        if (v)
            return v;
        const quint64 geracao = Geracao();
        v = aConstruir();
        if (v)
            Guardar(aChave, v, geracao);
        return v;
    }

private:
    static std::shared_ptr<const void> Buscar(const QString& aChave);
    static void Guardar(const QString& aChave, std::shared_ptr<const void> aValor, quint64 aGeracao);
};
