#pragma once

// Enumerations of the security layer. The members keep the names and the order of the component's
// configuration so that stored settings (SSLLIB, SSLTYPE columns) map by position.

// Library choice; each value selects the crypto, HTTP and XML-signature classes.
enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap, libWinCrypt, libCustom };

// Crypto implementations. cryWinCrypt and cryCNGCrypt stand for the Windows APIs; on this platform they
// are served by the OpenSSL/PKCS#11 class.
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt, cryCNGCrypt };

enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };

enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };

enum class TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

enum class TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

enum class TSSLHashOutput { outBinary, outHexa, outBase64 };

// Canonicalisation of the signed element: Canonical XML 1.0 (inclusive) or Exclusive XML
// Canonicalization 1.0.
enum class TSSLC14NMode { cmC14N_1_0, cmExcC14N_1_0 };

enum class TSSLStoreLocation { slMemory, slLocalMachine, slCurrentUser };
