package p7peer;

import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Collection;

import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cms.CMSEnvelopedData;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.RecipientInformation;
import org.bouncycastle.cms.SignerInformation;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.cms.jcajce.JceKeyTransEnvelopedRecipient;
import org.bouncycastle.cms.jcajce.JceKeyTransRecipientId;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

/**
 * The other side of the PKCS #7 tests: verifies signed tokens and opens
 * enveloped ones with the peer's own CMS classes.
 *
 * verify TOKEN CERT [CONTENT] OUT: every signer must verify, with the
 * certificate the token carries or else CERT; the signed content goes to OUT.
 * decrypt TOKEN CERT KEY OUT: opens the token for CERT with the PKCS #8 KEY.
 */
public final class BcPeer {
    private BcPeer() {}

    private static X509Certificate certificate(String file) throws Exception {
        CertificateFactory f = CertificateFactory.getInstance("X.509");
        return (X509Certificate) f.generateCertificate(
                new ByteArrayInputStream(Files.readAllBytes(Path.of(file))));
    }

    private static void verify(String[] args) throws Exception {
        byte[] token = Files.readAllBytes(Path.of(args[1]));
        CMSSignedData signed = args.length == 5
                ? new CMSSignedData(
                        new CMSProcessableByteArray(Files.readAllBytes(Path.of(args[3]))), token)
                : new CMSSignedData(token);
        X509Certificate given = certificate(args[2]);
        Collection<SignerInformation> signers = signed.getSignerInfos().getSigners();
        if (signers.isEmpty())
            throw new IllegalStateException("no signer");
        for (SignerInformation signer : signers) {
            // The peer's signer id is a raw selector.
            @SuppressWarnings("unchecked")
            Collection<X509CertificateHolder> carried =
                    signed.getCertificates().getMatches(signer.getSID());
            boolean ok = carried.isEmpty()
                    ? signer.verify(new JcaSimpleSignerInfoVerifierBuilder()
                            .setProvider("BC").build(given))
                    : signer.verify(new JcaSimpleSignerInfoVerifierBuilder()
                            .setProvider("BC").build(carried.iterator().next()));
            if (!ok)
                throw new IllegalStateException("signer does not verify");
        }
        byte[] content = args.length == 5
                ? Files.readAllBytes(Path.of(args[3]))
                : (byte[]) signed.getSignedContent().getContent();
        Files.write(Path.of(args[args.length - 1]), content);
    }

    private static void decrypt(String[] args) throws Exception {
        CMSEnvelopedData enveloped = new CMSEnvelopedData(Files.readAllBytes(Path.of(args[1])));
        X509Certificate cert = certificate(args[2]);
        PrivateKey key = KeyFactory.getInstance("RSA").generatePrivate(
                new PKCS8EncodedKeySpec(Files.readAllBytes(Path.of(args[3]))));
        RecipientInformation recipient =
                enveloped.getRecipientInfos().get(new JceKeyTransRecipientId(cert));
        if (recipient == null)
            throw new IllegalStateException("not a recipient");
        byte[] content = recipient.getContent(
                new JceKeyTransEnvelopedRecipient(key).setProvider("BC"));
        Files.write(Path.of(args[4]), content);
    }

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        if (args[0].equals("verify"))
            verify(args);
        else
            decrypt(args);
        System.out.println("ok");
    }
}
